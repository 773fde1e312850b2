// The console of a filter run: quiet, the present console's lines kept for the one line
// that tells why a run failed (phases/failure_line.h, which precalc's filter form
// shares); verbose, the present console itself.
#pragma once

#include "phases/failure_line.h"
