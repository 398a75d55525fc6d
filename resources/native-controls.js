// Controls for the Mac's own canvas window come with the controller page.
"use strict";
