// Why a system call failed, in words for the messages of both programs:
// the one place where the system's own words for an error are asked for.
#pragma once

#include <string>

// German for the common causes (a missing file, no permission, a full disk),
// "Systemfehler: " and the system's own text for the rest.
std::string errorReason(int error);

// The system's own text for the error (English in the C locale), for the
// messages that have always quoted it.
std::string systemErrorText(int error);
