// What kind of build the tests run in. The largest process tests shrink in builds that
// are unoptimised or sanitised, where the programs run ten to fifty times slower.
#pragma once

namespace qdx::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SlowBuild = true;
#elif defined(__OPTIMIZE__)
inline constexpr bool SlowBuild = false;
#else
inline constexpr bool SlowBuild = true;
#endif
#elif defined(__OPTIMIZE__)
inline constexpr bool SlowBuild = false;
#else
inline constexpr bool SlowBuild = true;
#endif

}  // namespace qdx::test
