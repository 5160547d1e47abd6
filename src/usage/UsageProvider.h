#pragma once
// Everything that can produce an account's usage. fetch() returns at once; the
// completion runs exactly once, later, on the main thread, never from inside
// fetch() itself. Several fetches may be in flight; completions arrive in any order.

#include "usage/UsageModel.h"

#include <functional>

class UsageProvider {
public:
    using Completion = std::function<void(UsageResult)>;

    virtual ~UsageProvider() = default;
    virtual void fetch(const AnthropicAccount& account, Completion completion) = 0;
};
