// The drawing controller comes with a later update.
"use strict";
