#pragma once
// Careless callers' arguments, each asked of one of the library's objects and
// of the platform's own object set up alike: the two answers must be equal.
// Where the platform's own method goes through the pointer unchecked (it would
// fault), the row holds the code the platform's source gives for that argument
// error, and only the library's object is asked.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// An HRESULT as the text a failure message should show.
inline std::string hresultText(HRESULT code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
    return text;
}

template <typename Side>
struct AnswerRow {
    const char* call;  // the method and its bad argument
    HRESULT (*run)(const Side&);
    HRESULT wineFaults = S_OK;  // non-zero: the platform's method faults here; only ours is asked
};

template <typename Side>
void expectSameAnswers(const std::vector<AnswerRow<Side>>& rows, const Side& ours, const Side& platform)
{
    for (const auto& row : rows) {
        SCOPED_TRACE(row.call);
        HRESULT answer = row.run(ours);
        if (row.wineFaults) {
            EXPECT_EQ(hresultText(answer), hresultText(row.wineFaults));
            continue;
        }
        EXPECT_EQ(hresultText(answer), hresultText(row.run(platform)));
    }
}

// A caller in C can pass a null interface identifier; C++ code only through the table's pointer.
using QueryWithIidPointer = HRESULT(STDMETHODCALLTYPE*)(void*, const IID*, void**);
template <typename Interface>
HRESULT queryNullIid(Interface* object, void** out)
{
    auto query = reinterpret_cast<QueryWithIidPointer>(reinterpret_cast<void*>(object->lpVtbl->QueryInterface));
    return query(object, nullptr, out);
}
