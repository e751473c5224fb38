#pragma once

// Test mains: QTEST_GUILESS_MAIN for core tests, QTEST_MAIN for widget tests.
#include <QtTest/QtTest>
