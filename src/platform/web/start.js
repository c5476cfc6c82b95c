// Starts the game in the page: a script of its own, as the page's policy
// runs no inline script.
"use strict";
document.addEventListener("contextmenu", function (event) {
  event.preventDefault();
});
// Once the first frame is on the screen, or the page has failed: the line
// under the field is shown, and the page is kept offline after the first
// visit, where it is served securely. The worker fetches every file again
// as it installs, out of the first frame's way.
var kept = false;
var afterFirstFrame = function () {
  document.getElementById("hint").classList.remove("later");
  if (!kept && "serviceWorker" in navigator) {
    kept = true;
    navigator.serviceWorker.register("sw.js").catch(function () {});
  }
};
if (typeof WebAssembly !== "object") {
  document.getElementById("hint").textContent =
    "This browser cannot run the game: it has no WebAssembly.";
  afterFirstFrame();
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
    afterFirstFrame();
  };
  // The hint names the ways to steer this visitor has, and follows a
  // keyboard or mouse coming and going.
  var fine = matchMedia("(any-pointer: fine), (any-hover: hover)");
  var coarse = matchMedia("(any-pointer: coarse)");
  var hint = function () {
    if (failed) {
      return;
    }
    // Written only when it changes: a new text is laid out again, in the
    // way of the first frame.
    var line = document.getElementById("hint");
    var text = !coarse.matches ? "Arrow keys steer." : fine.matches ?
      "Arrow keys or a drag anywhere steer." : "Drag anywhere to steer.";
    if (line.textContent !== text) {
      line.textContent = text;
    }
  };
  hint();
  fine.addEventListener("change", hint);
  coarse.addEventListener("change", hint);
  // The module is fetched and compiled here, so any static server will
  // do: compiled as its bytes come where the server gives it the type
  // application/wasm (as streaming compilation demands), else from its
  // bytes once all have come. The fetch takes the page's preload of it:
  // same address, mode and credentials.
  var streams = function (response) {
    var type = response.headers.get("Content-Type") || "";
    return typeof WebAssembly.instantiateStreaming === "function" &&
      type.split(";")[0].trim().toLowerCase() === "application/wasm";
  };
  var Module = {
    instantiateWasm: function (imports, done) {
      fetch("zelvanor.wasm")
        .then(function (response) {
          if (!response.ok) {
            throw new Error("zelvanor.wasm: HTTP " + response.status);
          }
          return streams(response) ?
            WebAssembly.instantiateStreaming(response, imports) :
            response.arrayBuffer().then(function (bytes) {
              return WebAssembly.instantiate(bytes, imports);
            });
        })
        .then(function (result) {
          // main runs in done up to its first frame, put on the canvas
          // for the next animation frame, which draws it.
          requestAnimationFrame(function () {
            setTimeout(afterFirstFrame, 0);
          });
          done(result.instance, result.module);
        }, fail);
      return {};
    }
  };
  var script = document.createElement("script");
  script.src = "zelvanor.js";
  script.addEventListener("error", fail);
  document.body.appendChild(script);
}
