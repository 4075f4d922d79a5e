#pragma once
// Open "[[ ]]" markers: placeholders that the writer left for facts only the owner can give. An
// article that still holds one is never published by itself.

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Every "[[...]]" with 1 to 300 characters between the brackets and no "]" among them, brackets
// included, in text order, repeats kept.
std::vector<std::string> find_open_markers(std::string_view html);

// "The article still contains {n} open marker(s) in [[ ]] that need real input or an edit first,
// for example {first}"; `markers` must not be empty.
std::string open_markers_refusal(const std::vector<std::string>& markers);

} // namespace qv
