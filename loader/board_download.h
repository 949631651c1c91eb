#pragma once
// The firmware download over the link's port, as the window and omtctl both run it on the worker
// runner: the worker's lease, its progress and its lines raised on the link's events, its end
// raised as a typed outcome, a lost port told as such.
#include "loader/arm_download.h"
#include "protocol/events.h"
#include "protocol/link.h"

namespace omt::loader {

// How a download's result reads as an outcome.
protocol::Outcome OutcomeOf(const DownloadOutcome& o, bool cancelled);

// Runs the download on the calling thread. Unset `line` hooks raise Notice; `progress` always
// raises DownloadProgress (then calls the given hook); the end raises DownloadEnded.
DownloadOutcome DownloadOverLink(protocol::Link& link, FirmwareImage& image, const DownloadPage& page,
                                 const BootConstants& constants, DownloadHooks hooks);

}  // namespace omt::loader
