// The encrypted Wi-Fi channel of the controller page comes with the page itself.
"use strict";
