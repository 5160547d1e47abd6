#pragma once
// An editable reference: a value a control reads and writes that is owned
// elsewhere (normally a setting of a settings object).

#include <functional>

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

