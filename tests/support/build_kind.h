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

// Built with a sanitizer, whose runtime needs address space and file descriptors of its
// own: tests of those limits cannot run there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
inline constexpr bool SanitizedBuild = true;
#else
inline constexpr bool SanitizedBuild = false;
#endif
#else
inline constexpr bool SanitizedBuild = false;
#endif

}  // namespace qdx::test
