#pragma once

#include <QHashFunctions>

#include <array>
#include <cstddef>

namespace korvan {

// A look packed as a few numbers, to key what was found out about it once.
template <std::size_t N>
struct LookKey {
    std::array<qint64, N> parts;
    bool operator==(const LookKey &other) const = default;
    friend size_t qHash(const LookKey &key, size_t seed = 0) { return qHashRange(key.parts.begin(), key.parts.end(), seed); }
};

} // namespace korvan
