#pragma once
// The last status image of a module and a key of the quantities it was drawn
// from (bar heights in device pixels, samples on screen, texts, colours,
// widths): a render whose key did not change gets the same image back
// without drawing, and the strip and the combined item see an unchanged
// image at once.

#include "framework/StatusImage.h"

#include <QColor>
#include <QStringView>

#include <cstdint>
#include <cstring>
#include <span>

// A 64-bit FNV-1a hash of what reaches an image.
class ImageKey {
public:
    ImageKey& add(std::int64_t v) { return bytes(&v, sizeof v); }
    ImageKey& add(int v) { return add(std::int64_t(v)); }
    ImageKey& add(bool v) { return add(std::int64_t(v ? 1 : 0)); }
    ImageKey& add(double v)
    {
        if (v == 0)
            v = 0; // -0 and 0 draw alike
        return bytes(&v, sizeof v);
    }
    ImageKey& add(const QColor& c) { return add(std::int64_t(c.rgba64())); }
    ImageKey& add(QStringView s)
    {
        add(std::int64_t(s.size()));
        return bytes(s.data(), size_t(s.size()) * sizeof(QChar));
    }
    ImageKey& add(std::span<const int> values)
    {
        add(std::int64_t(values.size()));
        return bytes(values.data(), values.size_bytes());
    }
    std::uint64_t value() const { return hash_; }

private:
    ImageKey& bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) {
            hash_ ^= p[i];
            hash_ *= 1099511628211ull;
        }
        return *this;
    }
    std::uint64_t hash_ = 14695981039346656037ull;
};

class StatusImageMemo {
public:
    // The kept image when key matches the last one, else build()'s, kept.
    template <class Build>
    const StatusImage& get(std::uint64_t key, Build&& build)
    {
        if (!valid_ || key != key_) {
            image_ = build();
            key_ = key;
            valid_ = true;
            ++builds_;
        }
        return image_;
    }
    void clear() { valid_ = false; }
    // How many images were drawn (tests).
    int builds() const { return builds_; }

private:
    StatusImage image_;
    std::uint64_t key_ = 0;
    bool valid_ = false;
    int builds_ = 0;
};
