/*
 * Stands between the game and its real video-memory textures, so that a Load can take a
 * replacement's image in place of the game's own. createTextureSurfaceProxy ties a surface to a
 * record, surfaceQueryInterface hands that tie on to the texture interface, and load acts on it.
 * The record is only borrowed, so its id is checked before anything in it is read.
 */
#include "textures/texture_proxies.h"

#include "textures/registry.h"

namespace {

ReplacementTexture* alive(ReplacementTexture* replacement, std::uint32_t id)
{
    // The check goes by the id alone: a pointer left over from a reset is compared with null but
    // not followed.
    return replacement && replacementAlive(id) ? replacement : nullptr;
}

// --- Texture surface ---

HRESULT STDMETHODCALLTYPE surfaceQueryInterface(IDirectDrawSurface4* object, REFIID riid, void** out)
{
    if (HRESULT refused = checkQueryArguments(riid, out); FAILED(refused))
        return refused;
    if (!IsEqualGUID(riid, IID_IDirect3DTexture2))
        return refuseInterface(out);
    TextureSurfaceProxy* surface = self<TextureSurfaceProxy>(object);
    HRESULT result = realInterface(IDirectDrawSurface4_QueryInterface(surface->real, riid, out), out);
    if (FAILED(result))
        return result;
    Texture2Proxy* texture = wrapReal<Texture2Proxy>(static_cast<IDirect3DTexture2*>(*out));
    *out = texture;
    if (!texture)
        return DDERR_OUTOFMEMORY;
    // The texture proxy gets its own copy of the pointer and id, so load can tell whether the
    // record lives without going back to the surface proxy.
    texture->replacement = surface->replacement;
    texture->replacementId = surface->replacementId;
    return DD_OK;
}

IDirectDrawSurface4Vtbl buildSurfaceTable()
{
    // The macro fills the whole table, so the entries set below must come after it.
    IDirectDrawSurface4Vtbl table = MORVA_REFUSING_TABLE(IDirectDrawSurface4, MORVA_IDIRECTDRAWSURFACE4_SLOTS);
    table.QueryInterface = surfaceQueryInterface;
    table.AddRef = addRefProxy<TextureSurfaceProxy, IDirectDrawSurface4>;
    table.Release = releaseProxy<TextureSurfaceProxy, IDirectDrawSurface4>;
    table.IsLost = forward<&TextureSurfaceProxy::real, &IDirectDrawSurface4Vtbl::IsLost>;
    table.Restore = forward<&TextureSurfaceProxy::real, &IDirectDrawSurface4Vtbl::Restore>;
    return table;
}

// --- Texture ---

HRESULT STDMETHODCALLTYPE load(IDirect3DTexture2* object, IDirect3DTexture2* source)
{
    Texture2Proxy* texture = self<Texture2Proxy>(object);
    // A replacement freed by a mission reset is never read: the game's own image loads then.
    if (ReplacementTexture* replacement = alive(texture->replacement, texture->replacementId))
        return IDirect3DTexture2_Load(texture->real, replacement->texture);
    // A null source matters only from here on: with a live replacement the game's source is not
    // looked at.
    if (!source)
        return DDERR_INVALIDPARAMS;
    // The real Load needs a real interface, so a source that is one of these proxies is exchanged
    // for the one behind it.
    if (Texture2Proxy* proxy = unwrapProxy<Texture2Proxy>(source))
        source = proxy->real;
    return IDirect3DTexture2_Load(texture->real, source);
}

IDirect3DTexture2Vtbl buildTextureTable()
{
    IDirect3DTexture2Vtbl table = MORVA_REFUSING_TABLE(IDirect3DTexture2, MORVA_IDIRECT3DTEXTURE2_SLOTS);
    table.AddRef = addRefProxy<Texture2Proxy, IDirect3DTexture2>;
    table.Release = releaseProxy<Texture2Proxy, IDirect3DTexture2>;
    table.Load = load;
    return table;
}

}  // namespace

const IDirectDrawSurface4Vtbl TextureSurfaceProxy::vtable = buildSurfaceTable();
const IDirect3DTexture2Vtbl Texture2Proxy::vtable = buildTextureTable();

ReplacementTexture* TextureSurfaceProxy::liveReplacement() const { return alive(replacement, replacementId); }

void TextureSurfaceProxy::teardown()
{
    // Only this proxy's own registration goes: after a reset a new record may
    // lie at the same address with a proxy of its own.
    if (ReplacementTexture* live = liveReplacement(); live && findProxy(live) == this)
        unregisterProxy(live);
    IDirectDrawSurface4_Release(real);
}

void Texture2Proxy::teardown() { IDirect3DTexture2_Release(real); }

TextureSurfaceProxy* createTextureSurfaceProxy(IDirectDrawSurface4* real, ReplacementTexture* replacement)
{
    TextureSurfaceProxy* proxy = wrapReal<TextureSurfaceProxy>(real);
    if (!proxy || !replacement)
        return proxy;
    proxy->replacement = replacement;
    proxy->replacementId = replacement->id;
    // An entry already there for this record stays, as emplace does not overwrite; the comparison
    // with this in teardown then keeps a second proxy from removing the first one's entry.
    registerProxy(replacement, proxy);
    return proxy;
}
