// Every test starts and ends with the stand-in's hooks at their defaults.
#pragma once

#include <gtest/gtest.h>

#include "win32_testing.h"

class Win32Test : public ::testing::Test {
protected:
    void SetUp() override {
        win32test::resetAll();
        win32test::setMessageBoxEcho(false);
    }
    void TearDown() override { win32test::resetAll(); }
};
