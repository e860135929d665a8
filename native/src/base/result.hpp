#pragma once
// "A value or one error text": the one failure shape of the whole program. The text is what
// the pages show, so nothing richer is carried.
#include <expected>
#include <string>

namespace palvex {

template <class T> using Result = std::expected<T, std::string>;
using Outcome = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

} // namespace palvex
