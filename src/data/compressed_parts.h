// The parts of a compressed streakline file that decompress each alone, so
// that its frames can be read from the middle: the blocks of an xz file, as
// the index at the end of each of its streams lists them (xz -T0 and
// xz --block-size write several), and the zstd frames of a file as pzstd
// writes them, each after a skippable frame that gives its size.  A gzip
// file, a zstd file of one frame and an xz file of one block decompress
// only from their start.  Also the text of a stretch of such a file,
// decompressed from the parts that hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/streak_input.h"

struct CompressedPart {
    uint64_t fileOffset = 0, fileBytes = 0;  // where its compressed bytes lie in the file
    uint64_t textOffset = 0, textBytes = 0;  // and its text in the file's text
    uint32_t check = 0;                      // of an xz block: its stream's kind of check sum
};

// The parts of in (its compression identified), their text's places known
// (an xz index gives them; pzstd's frames are decompressed for them where
// their heads do not say their size: textKnown false then, for the index's
// pass to fill in).  Empty for a file of fewer than two parts and for one
// that is not compressed.  Throws ReadFailure and DamagedData.
std::vector<CompressedPart> compressedParts(const StreakInput& in, bool* textKnown = nullptr);

// Decompresses the part alone into text.  Throws ReadFailure, DamagedData
// (also where its text is not of the length listed, when that is known)
// and std::bad_alloc.
void decompressPart(const StreakInput& in, const CompressedPart& part, std::string& text);

// The text of bytes [from, to) of the file's text, from the parts that
// hold it (their places known), decompressed and joined: origin is the
// text's offset of the first byte.  Keeps the latest part decompressed,
// of every thread (one a thread: the one it kept goes before it
// decompresses another), so that frames that come one after another in one
// part decompress it once.  Throws as decompressPart.
struct CompressedText {
    std::shared_ptr<const std::string> bytes;
    uint64_t origin = 0;
};
CompressedText textOfParts(const StreakInput& in, const std::vector<CompressedPart>& parts, uint64_t from,
                           uint64_t to);

// Forgets the parts kept (another file is read).
void forgetDecompressedParts();
