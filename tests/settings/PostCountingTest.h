#pragma once
// A test over a private defaults file that counts the posts of one notice.

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

template <const char* const* Notice>
class PostCountingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        token_ = NotificationCenter::defaultCenter().addObserver(this, *Notice, [this] { ++posts; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token_); }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("d.plist")};
    int posts = 0;

private:
    NotificationCenter::Token token_ = 0;
};
