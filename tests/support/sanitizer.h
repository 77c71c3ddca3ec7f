// Whether the tests run under ThreadSanitizer. Qt starts processes with vfork (the child shares
// the parent's memory until it runs the program), so the child's calls land on the parent's
// sanitizer state, which then takes itself for a forked child and ends the run at the next
// thread it sees start. Tests that start real processes through QProcess are left to the other
// builds.
#pragma once

namespace meters::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

}  // namespace meters::testing
