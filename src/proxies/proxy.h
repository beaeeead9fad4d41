#pragma once
// What every proxy shares. A proxy is a plain heap struct the game receives as
// an interface pointer:
//
//   offset 0  table      our static table, in the interface's slot order
//   offset 4  refCount   1 at creation; no atomics, the game calls one at a time
//   offset 8  real       the wrapped real interface
//   then the class's own fields.
//
// Tables start with every slot refusing (E_FAIL, no argument touched); a class
// then sets the slots it forwards and the ones it implements itself.

#include "proxies/com.h"
#include "proxies/slots.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

template <typename>
struct MemberPointer;
template <typename C, typename M>
struct MemberPointer<M C::*> {
    using Class = C;
    using Member = M;
};

template <typename Slot>
struct SlotFunction;
template <typename R, typename Self, typename... A>
struct SlotFunction<R(STDMETHODCALLTYPE*)(Self*, A...)> {
    static R STDMETHODCALLTYPE refuse(Self*, A...) { return R(E_FAIL); }

    // The same method of the real interface in Field, arguments and result
    // untouched. A real surface that could not be made stays null: then the
    // call is refused like an unsupported one.
    template <typename Proxy, auto Field, auto Slot>
    static R STDMETHODCALLTYPE forward(Self* self, A... arguments)
    {
        auto* real = reinterpret_cast<Proxy*>(self)->*Field;
        if (!real)
            return R(E_FAIL);
        return (real->lpVtbl->*Slot)(real, arguments...);
    }
};

// forward<&Proxy::realField, &IInterfaceVtbl::Method>: a slot that passes the call on.
template <auto Field, auto Slot>
inline constexpr auto forward =
    SlotFunction<typename MemberPointer<decltype(Slot)>::Member>::template forward<
        typename MemberPointer<decltype(Field)>::Class, Field, Slot>;

// COM's rule for a refused QueryInterface, on which callers rely: the output
// is null afterwards (callers go on to use whatever it holds). The result is
// the library's own refusal, E_FAIL.
inline HRESULT refuseInterface(void** out)
{
    if (out)
        *out = nullptr;
    return E_FAIL;
}

// A real QueryInterface's answer, passed on unchanged; when it failed, the
// output is null whatever the real object left there.
inline HRESULT realInterface(HRESULT result, void** out)
{
    if (FAILED(result) && out)
        *out = nullptr;
    return result;
}

template <typename Self>
HRESULT STDMETHODCALLTYPE refuseQuery(Self*, REFIID, void** out)
{
    return refuseInterface(out);
}

#define MORVA_REFUSE_SLOT(name) table.name = SlotFunction<decltype(table.name)>::refuse;

// A table of the given interface with every slot refusing; QueryInterface
// refuses as COM asks, with the output set to null.
#define MORVA_REFUSING_TABLE(Interface, LIST) \
    [] {                                      \
        Interface##Vtbl table;                \
        LIST(MORVA_REFUSE_SLOT)               \
        table.QueryInterface = refuseQuery;   \
        return table;                         \
    }()

// The layout the conventions fix, checked for each proxy class.
#define MORVA_CHECK_PROXY_LAYOUT(Proxy, realField)                  \
    static_assert(std::is_standard_layout_v<Proxy>);                \
    static_assert(offsetof(Proxy, table) == 0);                     \
    static_assert(offsetof(Proxy, refCount) == 4);                  \
    static_assert(offsetof(Proxy, realField) == 8)

// One of our proxies of class Proxy, or null: the game may hand back anything,
// so the table pointer is compared before the object is treated as ours.
template <typename Proxy, typename Interface>
Proxy* unwrapProxy(Interface* object)
{
    if (!object || reinterpret_cast<const void*>(object->lpVtbl) != &Proxy::vtable)
        return nullptr;
    return reinterpret_cast<Proxy*>(object);
}

// A caller in C can pass a null interface identifier, which C++ receives as a
// reference and takes to be never null: the address is hidden from the
// optimiser before it is compared.
inline bool isNullIid(REFIID riid)
{
    const IID* address = &riid;
    asm("" : "+r"(address));
    return address == nullptr;
}

// What every own QueryInterface checks first, as the platform does: a null
// identifier (the output then set to null) or a null output is refused.
inline HRESULT checkQueryArguments(REFIID riid, void** out)
{
    if (isNullIid(riid)) {
        if (out)
            *out = nullptr;
        return DDERR_INVALIDPARAMS;
    }
    return out ? DD_OK : DDERR_INVALIDPARAMS;
}

template <typename Proxy>
Proxy* allocateProxy()
{
    return new (std::nothrow) Proxy{};
}

// A proxy whose only real object is `real`, taking over its reference; null
// when no proxy can be allocated, and the real object is released then.
template <typename Proxy, typename Real>
Proxy* wrapReal(Real* real)
{
    Proxy* proxy = allocateProxy<Proxy>();
    if (!proxy) {
        real->lpVtbl->Release(real);
        return nullptr;
    }
    proxy->table = &Proxy::vtable;
    proxy->refCount = 1;
    proxy->real = real;
    return proxy;
}

template <typename Proxy, typename Interface>
Proxy* self(Interface* object)
{
    return reinterpret_cast<Proxy*>(object);
}

// AddRef for every proxy: one more reference, the new count.
template <typename Proxy, typename Interface>
ULONG STDMETHODCALLTYPE addRefProxy(Interface* object)
{
    return ++self<Proxy>(object)->refCount;
}

// Release for every proxy: at zero the class's own teardown runs and the object is freed.
template <typename Proxy, typename Interface>
ULONG STDMETHODCALLTYPE releaseProxy(Interface* object)
{
    Proxy* proxy = self<Proxy>(object);
    if (--proxy->refCount != 0)
        return proxy->refCount;
    proxy->teardown();
    delete proxy;
    return 0;
}
