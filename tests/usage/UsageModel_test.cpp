/*
 * Tests the JSON list form of Anthropic accounts and the equality of usage records. encodeList
 * must produce compact output with escaped slashes, omit an absent configDir but keep an empty
 * one, and decode back to an equal account. decodeList yields the whole list or nothing: a missing
 * or mistyped field in any element, a non-object element or a non-array top level rejects
 * everything, while unknown keys are accepted and dropped on re-encoding. Equality tells an absent
 * optional from an empty one and depends on feature order.
 */
#include "usage/UsageModel.h"

#include <gtest/gtest.h>

namespace {

// The token is empty, so the encoded form carries "token":"".
AnthropicAccount account(std::optional<QString> configDir = std::nullopt)
{
    return {"0F3C8C3E-2B7A-4E59-9A53-1D2E3F405162", "Work", "#D97757", "", std::move(configDir)};
}

TEST(AnthropicAccountJson, EncodesCompactlyWithEscapedSlashes)
{
    struct Case {
        const char* name;
        AnthropicAccount account;
        QByteArray mustContain;
        QByteArray mustNotContain;
    };
    // The forbidden space and newline check the output is compact; each case must also decode back
    // to an account equal to the one encoded.
    const Case cases[] = {
        {"absent configDir has no key", account(), "\"token\":\"\"", "configDir"},
        {"slashes escaped", account(QString("/home/a/.claude")), "\"configDir\":\"\\/home\\/a\\/.claude\"", " "},
        {"empty configDir kept", account(QString("")), "\"configDir\":\"\"", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = AnthropicAccount::encodeList({c.account});
        EXPECT_TRUE(json.startsWith("[{")) << json.constData();
        EXPECT_TRUE(json.contains(c.mustContain)) << json.constData();
        EXPECT_FALSE(json.contains(c.mustNotContain)) << json.constData();
        const auto back = AnthropicAccount::decodeList(json);
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), 1);
        EXPECT_EQ(back->front(), c.account);
    }
}

TEST(AnthropicAccountJson, DecodesTheStoredForms)
{
    // The four fields every element must carry; cases append configDir and other keys to it.
    const QByteArray base = R"("id":"A","label":"L","colorHex":"#FFFFFF","token":"t")";
    struct Case {
        const char* name;
        QByteArray json;
        bool readable;
        std::optional<QString> configDir;
    };
    // A null configDir reads as absent, but a number rejects the whole list rather than being
    // ignored.
    const Case cases[] = {
        {"missing configDir", "[{" + base + "}]", true, std::nullopt},
        {"null configDir", "[{" + base + ",\"configDir\":null}]", true, std::nullopt},
        {"empty configDir", "[{" + base + ",\"configDir\":\"\"}]", true, QString("")},
        {"escaped slash", "[{" + base + ",\"configDir\":\"\\/x\\/y\"}]", true, QString("/x/y")},
        {"plain slash", "[{" + base + ",\"configDir\":\"/x/y\"}]", true, QString("/x/y")},
        {"extra keys ignored", "[{" + base + ",\"future\":[1,2],\"configDir\":\"/c\"}]", true, QString("/c")},
        {"numeric configDir", "[{" + base + ",\"configDir\":3}]", false, std::nullopt},
        {"one element lacks token",
         "[{" + base + "},{\"id\":\"B\",\"label\":\"L\",\"colorHex\":\"#000\"}]", false, std::nullopt},
        {"mistyped label", R"([{"id":"A","label":5,"colorHex":"#FFF","token":""}])", false, std::nullopt},
        {"element not an object", "[{" + base + "},7]", false, std::nullopt},
        {"object not array", "{" + base + "}", false, std::nullopt},
        {"garbage", "not json", false, std::nullopt},
        {"empty data", "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = AnthropicAccount::decodeList(c.json);
        ASSERT_EQ(list.has_value(), c.readable);
        if (!c.readable)
            continue;
        // Readable cases have one element or more, and the first always carries id "A" and token
        // "t" from base.
        ASSERT_FALSE(list->isEmpty());
        EXPECT_EQ(list->front().id, "A");
        EXPECT_EQ(list->front().token, "t");
        EXPECT_EQ(list->front().configDir, c.configDir);
    }
    // An empty array is a readable, empty list, distinct from the nullopt of a failed decode.
    const auto empty = AnthropicAccount::decodeList("[]");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(AnthropicAccountJson, ExtraKeysAreLostOnRewrite)
{
    const auto list = AnthropicAccount::decodeList(
        R"([{"id":"A","label":"L","colorHex":"#FFFFFF","token":"t","future":true}])");
    ASSERT_TRUE(list);
    // Unknown keys survive decoding only as ignored input; nothing carries them into the encoded
    // list.
    EXPECT_EQ(AnthropicAccount::encodeList(*list).count("future"), 0);
}

TEST(UsageRecords, Equality)
{
    AnthropicAccount a = account();
    AnthropicAccount b = a;
    EXPECT_EQ(a, b);
    b.colorHex = "#D97758";
    EXPECT_NE(a, b);
    b = a;
    b.configDir = QString("");
    // An empty configDir and an absent one are different values.
    EXPECT_NE(a, b); // absent differs from empty

    AccountUsage u;
    u.features = {{"Routines", 1, 10}, {"Research", 2, 5}};
    AccountUsage v = u;
    EXPECT_EQ(u, v);
    // Features compare in order, so swapping two equal sets of entries makes the records differ.
    std::swap(v.features[0], v.features[1]);
    EXPECT_NE(u, v);
    v = u;
    // A per-model figure of 0 differs from having none.
    v.session.sonnetOnly = 0.0;
    EXPECT_NE(u, v);

    // Results from the same factory compare equal; results from different factories, or success
    // with different usage, do not.
    EXPECT_EQ(UsageResult::authExpired(), UsageResult::authExpired());
    EXPECT_NE(UsageResult::authExpired(), UsageResult::failure());
    EXPECT_NE(UsageResult::success(u), UsageResult::success(v));
    EXPECT_EQ((TokenUsage{1, 2, 3}), (TokenUsage{1, 2, 3}));
    EXPECT_NE((TokenUsage{1, 2, 3}), (TokenUsage{1, 2, 4}));
}

} // namespace
