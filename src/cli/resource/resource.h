// The resource framework, all a resource group needs: the kind's record and its generic
// commands, the typed API calls and the callbacks bound to them, the shared columns, the
// create command and the table of action verbs.
#pragma once

#include "cli/resource/columns.h"  // IWYU pragma: export
#include "cli/resource/create.h"   // IWYU pragma: export
#include "cli/resource/ops.h"      // IWYU pragma: export
#include "cli/resource/record.h"   // IWYU pragma: export
#include "cli/resource/verbs.h"    // IWYU pragma: export
