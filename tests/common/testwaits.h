#pragma once

// How long a test waits for what the program does not promise within a time: work on another
// thread, a child process, a file written, a frame rendered, a reply. The wait ends as soon as
// its condition holds, so a quiet machine stays fast; the bound only stops a hang, and on a
// saturated CI machine a few seconds of wall clock are not enough.
//
// QTRY_*'s 5 s default is for state that changes on the test's own thread without waiting for
// anything else.
namespace TestWaits {
inline constexpr int kLongMs = 120000;
}
