#pragma once
// The test framework headers are heavy; precompile them once for the test binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
