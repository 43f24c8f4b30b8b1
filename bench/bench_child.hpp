#pragma once
// The child mode of charvex-bench: a fresh process that times its first
// ensure_named_characters() and prints the nanoseconds on standard output.
namespace charvex::bench {

inline constexpr const char* CHILD_FLAG = "--child-ensure-named-characters";

// The child that searches everything once with a locale and prints its resident sizes.
inline constexpr const char* RESIDENT_FLAG = "--child-search-resident";
int run_resident_child(const char* locale);

}  // namespace charvex::bench
