#pragma once
// Reading what a peer sent on a descriptor (a pty's master side, a socket),
// for tests and the peers they play.
#include <cstddef>

#include "codec/ByteFrame.h"

namespace kv27 {

// Reads from `fd` until `count` bytes came or `timeoutMs` passed since the
// call, and stops early at the end of the stream or on an error (an
// interrupted or would-block read is tried again). What came by then.
ByteFrame ReadBytes(int fd, size_t count, int timeoutMs);

}  // namespace kv27
