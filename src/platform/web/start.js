// Starts the game in the page: a script of its own, as the page's policy
// runs no inline script.
"use strict";
document.addEventListener("contextmenu", function (event) {
  event.preventDefault();
});
// Offline after the first visit, where the page is served securely.
if ("serviceWorker" in navigator) {
  navigator.serviceWorker.register("sw.js").catch(function () {});
}
if (typeof WebAssembly !== "object") {
  document.getElementById("hint").textContent =
    "This browser cannot run the game: it has no WebAssembly.";
} else {
  // A page that cannot start says so, in place of the hint, and keeps
  // saying so: the module or its script did not come (no network, an
  // error from the server, offline before the game was ever kept) or the
  // module does not compile.
  var failed = false;
  var fail = function () {
    failed = true;
    document.getElementById("hint").textContent =
      "The game could not be loaded. Check the connection and reload.";
  };
  // The hint names the ways to steer this visitor has, and follows a
  // keyboard or mouse coming and going.
  var fine = matchMedia("(any-pointer: fine), (any-hover: hover)");
  var coarse = matchMedia("(any-pointer: coarse)");
  var hint = function () {
    if (failed) {
      return;
    }
    document.getElementById("hint").textContent = !coarse.matches ?
      "Arrow keys steer." : fine.matches ?
      "Arrow keys or a drag anywhere steer." : "Drag anywhere to steer.";
  };
  hint();
  fine.addEventListener("change", hint);
  coarse.addEventListener("change", hint);
  // The module is fetched and compiled here, so any static server will
  // do, whatever type it gives .wasm files.
  var Module = {
    instantiateWasm: function (imports, done) {
      fetch("zelvanor.wasm")
        .then(function (response) {
          if (!response.ok) {
            throw new Error("zelvanor.wasm: HTTP " + response.status);
          }
          return response.arrayBuffer();
        })
        .then(function (bytes) { return WebAssembly.instantiate(bytes, imports); })
        .then(function (result) { done(result.instance, result.module); },
              fail);
      return {};
    }
  };
  var script = document.createElement("script");
  script.src = "zelvanor.js";
  script.addEventListener("error", fail);
  document.body.appendChild(script);
}
