// Quirks: switchable differences from the driver behaviour the simulator
// otherwise follows (BSIM_QUIRK_* in boardsim.h), so that a host can be tried
// against a driver that reads an operation differently.
#pragma once
#include <cstdint>

namespace bsim {

// The BSIM_QUIRK_* bits the names in `text` stand for (comma-separated,
// spaces allowed); unknown names are ignored.
uint32_t ParseQuirks(const char* text);

// The quirks in force for this DLL: those set by the control interface, or
// until then (and after every reset) those the environment names.
uint32_t Quirks();
bool QuirkOn(uint32_t bit);
void SetQuirks(uint32_t quirks);
// Back to the quirks the environment names.
void ResetQuirks();

} // namespace bsim
