#pragma once
// The composite primary on the recording fakes, as the sequence tests build it:
// made at the game size of the settings, released with every reference the
// game holds, and the settings as they were again after each case.

#include "present/primary_surface_proxy.h"
#include "startup/settings.h"

#include "fake_com.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

class PrimaryOnFakes : public testing::Test {
protected:
    // The primary on the current fakes, with screens of the game's size.
    void makePrimary()
    {
        fakes->screenWidth = DWORD(settings.gWidth);
        fakes->screenHeight = DWORD(settings.gHeight);
        proxy = createPrimarySurfaceProxy(fakes->directDraw4.com());
        if (!proxy)
            throw std::runtime_error("no primary proxy");
    }
    // Released as the game's last Release releases it.
    void releasePrimary()
    {
        while (proxy && IDirectDrawSurface4_Release(surface()) != 0) {
        }
        proxy = nullptr;
    }
    IDirectDrawSurface4* surface() { return reinterpret_cast<IDirectDrawSurface4*>(proxy); }
    FakeSurface& fake(const std::string& name)
    {
        FakeSurface* made = fakes->surface(name);
        if (!made)
            throw std::runtime_error("no fake " + name);
        return *made;
    }

    Settings saved = settings;
    std::unique_ptr<FakeDirectX> fakes = std::make_unique<FakeDirectX>();
    PrimarySurfaceProxy* proxy = nullptr;
};
