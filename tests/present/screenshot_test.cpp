#include "present/screenshot.h"

#include <gtest/gtest.h>
