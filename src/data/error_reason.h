// Why a system call failed, in words for the messages of both programs.
#pragma once

#include <string>

// German for the common causes (a missing file, no permission, a full disk),
// the system's own text for the rest.
std::string errorReason(int error);
