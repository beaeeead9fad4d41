#pragma once
// The bytes of a fixture of tests/fixtures/textures/codecs (make-fixtures.sh
// there says how each was made), for the tests of the readers of those files.

#include "test_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A missing or empty fixture fails the case.
inline std::vector<std::uint8_t> codecFixture(const std::string& name)
{
    std::ifstream in(MORVA_TEXTURE_FIXTURE("codecs/" + name), std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}
