/*
 * Finds where the index of a streakline file lies, tests whether a matching one is there, and
 * makes one by running the normal reading in its on-demand mode. makeIndexOnly calls indexIsThere
 * twice: the answer before the reading only words the report, the one after it decides between
 * success and status 1. The options reach the reading through globals, so those are set before it
 * starts.
 */
#include "export/index_job.h"

#include <cstdio>

#include "app/startup.h"
#include "data/console_text.h"
#include "data/frame_index.h"
#include "data/frame_reading.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "data/index_file.h"
#include "data/store_commit.h"
#include "data/streak_input.h"
#include "state/vessel.h"

namespace {

// These rules go into the key a kept index is compared with, so they must agree with the vessel
// measures and value column that makeIndexOnly hands to the reading.
IndexRules rulesOf(const ExportOptions& o)
{
    IndexRules rules;
    rules.vessel = {VESSEL_RADIUS, VESSEL_HALF_HEIGHT};
    rules.valueColumn = o.valueColumn;
    return rules;
}

}  // namespace

std::string indexFileOf(const ExportOptions& o)
{
    if (!o.reading.indexFile.empty()) return o.reading.indexFile;
    const std::string folder = indexFolder();
    return folder.empty() ? "" : keptIndexPath(folder, o.streakFile);
}

bool indexIsThere(const ExportOptions& o)
{
    const std::string path = indexFileOf(o);
    if (path.empty()) return false;
    StreakInput in;
    if (openStreakInput(o.streakFile, OpenFor::peeking, in) != 0) return false;
    bool there = false;
    // A ReadFailure counts as no index; it is caught here so that the input is closed on this path
    // too.
    try {
        identifyCompression(in);
        FrameIndex index;
        there = readIndexFile(path, keyOfFile(in, rulesOf(o)), index);
    } catch (const ReadFailure&) {
        there = false;
    }
    closeStreakInput(in);
    return there;
}

int makeIndexOnly(const ExportOptions& o)
{
    // Asked before the reading, which may itself put the index there.
    const bool wasThere = indexIsThere(o);
    streakFileName = o.streakFile;
    valueColumn = o.valueColumn;
    frameReadingChoice = o.reading;
    frameReadingChoice.reading = FrameReading::onDemand;
    frameReadingChoice.partOfTheFrames = true;
    frameReadingChoice.vesselRadius = VESSEL_RADIUS;
    frameReadingChoice.vesselHalfHeight = VESSEL_HALF_HEIGHT;
    const ReadOutcome read = readStreaklinesAsChosen();
    if (read.status == ReadOutcome::cannotIndex) {
        std::fflush(stdout);
        consolePutsComposed("# Fehler: " + onDemandRefusal() + "\n", stderr);
        return 2;
    }
    if (!read.ok()) endOnStreakReadFailure(read);
    const std::string path = indexFileOf(o);
    // Why it could not be kept the reading said already, on standard error.
    if (path.empty() || !indexIsThere(o)) {
        std::fflush(stdout);
        consolePutsComposed("# Fehler: kein Index der Streakline-Datei " + o.streakFile + " gemacht" +
                                (path.empty() ? std::string() : " (in " + path + ")") + "\n",
                            stderr);
        return 1;
    }
    consolePutsComposed("# Index der Streakline-Datei " + o.streakFile + " in " + path + (wasThere ? ", schon da" : "") +
                            ": Frames 0 bis " + std::to_string(frameCount) + "\n",
                        stdout);
    stopFramesOnDemand();
    return 0;
}
