#pragma once
// The child mode of charvex-bench: a fresh process that times its first
// ensure_named_characters() and prints the nanoseconds on standard output.
namespace charvex::bench {

inline constexpr const char* CHILD_FLAG = "--child-ensure-named-characters";

}  // namespace charvex::bench
