// Fuzz target: the streakline reader on any bytes.  Reading must end, the
// frame store must keep its invariants and agree bit for bit with a plain
// line-by-line reading of the same bytes, and the printed lines must be the
// ones that reading gives.  The reader is used as the program uses it: the
// bytes are a file named by streakFileName.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "fuzz_input.h"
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
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    input->replace(data, size);
    output->replace(nullptr, 0);

    testsupport::clearFrameStore();
    streakFileName = input->name();
    readStreaklines();
    std::fflush(stdout);

    const testsupport::StoreSnapshot store = testsupport::snapshotStore();
    std::string fault = testsupport::invariantFault(store);
    if (!fault.empty()) fail("frame store invariant broken: " + fault);
    fault = testsupport::compareStores(testsupport::expectedStore(bytes), store);
    if (!fault.empty()) fail("store differs from the line-by-line reading: " + fault);
    const std::string printed = output->contents();
    const std::string expected = testsupport::expectedMessages(bytes, input->name());
    if (printed != expected) fail("printed\n" + printed + "instead of\n" + expected);
    return 0;
}
