// Fuzz target: the streakline reader on any bytes.  Reading must end, the
// frame store must keep its invariants and agree bit for bit with a plain
// line-by-line reading of the same bytes, the printed lines must be the
// ones that reading gives, and so must the lines that gave fewer than four
// numbers.  The bytes are a file named by streakFileName, read in small
// pieces and small blocks on one to four threads, as a hash of the bytes
// chooses.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "data/compression_formats.h"
#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "fuzz_input.h"
#include "misread_model.h"
#include "store_model.h"
#include "store_snapshot.h"
#include "store_reset.h"

using fuzzsupport::fail;
using fuzzsupport::MemoryFile;

namespace {

MemoryFile* input;   // the bytes under test
MemoryFile* output;  // standard output, to compare what was printed

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    input = new MemoryFile("streaklines");
    output = new MemoryFile("stdout");
    std::fflush(stdout);
    if (dup2(output->fd(), 1) < 0) fail("cannot send standard output to memory");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Compressed data are decompressed, not read as text as the model reads
    // them, and a few bytes of zstd can stand for gigabytes of text: their
    // own tests make them from the text they hold.
    if (compressionOf(reinterpret_cast<const char*>(data), size) != Compression::none) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    input->replace(data, size);
    output->replace(nullptr, 0);

    // Threads, pieces and blocks from a hash of the bytes; mostly one
    // thread, which runs through the same pieces fast.
    uint64_t hash = 1469598103934665603u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211u;
    StreakReadOptions options;
    options.threads = hash % 8 == 0 ? 2 + static_cast<unsigned>((hash >> 3) % 3) : 1;
    options.pieceBytes = 1 + (hash >> 8) % 97;
    options.blockBytes = (hash >> 16) % 2 == 0 ? 1 + (hash >> 17) % 61 : options.blockBytes;
    options.diagnostics = nullptr;

    testsupport::clearFrameStore();
    streakFileName = input->name();
    readStreaklinesWith(options);
    std::fflush(stdout);

    const testsupport::StoreSnapshot store = testsupport::snapshotStore();
    std::string fault = testsupport::invariantFault(store);
    if (!fault.empty()) fail("frame store invariant broken: " + fault);
    fault = testsupport::compareStores(testsupport::expectedStore(bytes), store);
    if (!fault.empty()) fail("store differs from the line-by-line reading: " + fault);
    const std::string printed = output->contents();
    const std::string expected = testsupport::expectedMessages(bytes, input->name());
    if (printed != expected) fail("printed\n" + printed + "instead of\n" + expected);
    fault = testsupport::compareMisreads(testsupport::expectedMisreads(bytes), shortLines);
    if (!fault.empty()) fail(fault);
    return 0;
}
