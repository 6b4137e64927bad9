// The "XC-ZLIB" stream: everything after the StartProxy reply travels in
// packets of deflate data or plain data, each with a 2-byte header.
#pragma once

#include "base/misc.h"

struct iovec;

constexpr int ZlibMaxPlainPacket = 4095; // payload bytes of one packet
constexpr int ZlibPlainPerPacket = 270;  // plain bytes behind one compressed packet
constexpr int ZlibInputBufferSize = 8192;
constexpr int ZlibOutputBufferSize = 4096;

// The stream's handle, null when memory is short or zlib refuses the level.
pointer ZlibInit(int fd, int level);
void ZlibFree(pointer stream);
// Takes bytes the connection read past StartProxy; TRUE when all fitted.
Bool ZlibStuffInput(pointer stream, const char* data, int count);
// TRUE when a read would produce data without waiting.
Bool ZlibInputAvail(pointer stream);
// Closes the open packet and writes what is held; bytes still held, or -1
// with errno (EAGAIN when nothing could be written).
int ZlibFlush(pointer stream);
// Bytes produced, 0 at the end of input, -1 with errno (EAGAIN when nothing
// can be produced yet).
int ZlibRead(pointer stream, char* buf, int size);
// Bytes taken, or -1 with errno (EAGAIN when none could be).
int ZlibWriteV(pointer stream, const struct iovec* iov, int count);
void ZlibCompressOn(pointer stream);
void ZlibCompressOff(pointer stream);
