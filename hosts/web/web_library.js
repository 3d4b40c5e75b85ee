// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the web host (web_host.cpp): the canvas, its fit to
// the page, the two ways of putting the picture on it, the key handler and
// the buttons that stand in for keys on a touch screen, the display refresh
// the program waits for, and the text screen.
//
// The page's state is window.corvantis, for whoever looks at the page from
// outside (the browser tests): the present path (and the WebGL renderer
// that decided it), the refreshes so far, the fits, the cost of each pass,
// and a hook called after every present.

mergeInto(LibraryManager.library, {
  $CorvantisPage__postset: 'CorvantisPage.init();',
  $CorvantisPage: {
    state: null,
    canvas: null,
    textScreen: null,
    gl: null,
    ctx2d: null,
    image: null,
    pixelsPtr: 0,
    palette: null,
    presentKind: 'idle',
    presentMs: 0,
    fittedRatio: 0,
    controlsTimer: 0,
    lastPointer: '',

    init: function() {
      var state = {
        path: 'none',
        renderer: null,
        fits: 0,
        status: null,
        refreshes: 0,
        keysTyped: 0,
        // Per kind of pass: 'cycle' sent the palette alone, 'build' changed
        // pixels, 'idle' showed nothing new. Times in milliseconds.
        stats: {},
        onPresent: null,
        pixels: function() {
          return CorvantisPage.pixelsPtr ?
              HEAPU8.slice(CorvantisPage.pixelsPtr, CorvantisPage.pixelsPtr + 640 * 480) : null;
        },
      };
      ['cycle', 'build', 'idle'].forEach(function(kind) {
        state.stats[kind] = {passes: 0, passMs: 0, passMaxMs: 0, presentMs: 0, presentMaxMs: 0};
      });
      CorvantisPage.state = state;
      window.corvantis = state;
    },

    elements: function() {
      var page = CorvantisPage;
      if (!page.canvas) {
        page.canvas = document.getElementById('screen');
        page.textScreen = document.getElementById('text-screen');
        window.addEventListener('resize', page.fit);
        document.addEventListener('fullscreenchange', page.fit);
        page.watchResolution();
        page.fit();
      }
      return page.canvas && page.textScreen;
    },

    // A new device pixel ratio alone (the window moved to another screen)
    // fires no resize: a query of the present resolution tells when it stops
    // matching, and then the next one is watched. Not every browser tells
    // (Chromium's emulated ratio changes neither), so each refresh looks at
    // the ratio as well.
    watchResolution: function() {
      if (!window.matchMedia) return;
      var query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      if (!query.addEventListener) return;
      var changed = function() {
        query.removeEventListener('change', changed);
        CorvantisPage.watchResolution();
        CorvantisPage.fit();
      };
      query.addEventListener('change', changed);
    },

    // The largest whole multiple of the picture that fits the page in device
    // pixels, centred; where not even one fits, the largest 4:3 rectangle.
    // The browser scales the canvas nearest-neighbour (image-rendering).
    fit: function() {
      var page = CorvantisPage;
      page.state.fits++;
      var dpr = window.devicePixelRatio || 1;
      page.fittedRatio = dpr;
      var pageWidth = Math.round(window.innerWidth * dpr);
      var pageHeight = Math.round(window.innerHeight * dpr);
      var scale = Math.floor(Math.min(pageWidth / 640, pageHeight / 480));
      var width, height;
      if (scale >= 1) {
        width = 640 * scale;
        height = 480 * scale;
      } else if (pageWidth * 480 <= pageHeight * 640) {
        width = pageWidth;
        height = Math.floor(pageWidth * 480 / 640);
      } else {
        height = pageHeight;
        width = Math.floor(pageHeight * 640 / 480);
      }
      var x = Math.floor((pageWidth - width) / 2);
      var y = Math.floor((pageHeight - height) / 2);
      [page.canvas, page.textScreen].forEach(function(element) {
        if (!element) return;
        element.style.left = x / dpr + 'px';
        element.style.top = y / dpr + 'px';
        element.style.width = width / dpr + 'px';
        element.style.height = height / dpr + 'px';
      });
      if (page.textScreen) {
        // 25 rows of text.
        var row = height / 25 / dpr;
        page.textScreen.style.fontSize = (row * 0.8) + 'px';
        page.textScreen.style.lineHeight = row + 'px';
      }
    },

    fullScreen: function(toggle) {
      if (document.fullscreenElement) {
        if (toggle && document.exitFullscreen) document.exitFullscreen().catch(function() {});
      } else if (document.documentElement.requestFullscreen) {
        document.documentElement.requestFullscreen().catch(function() {});
      }
    },

    // Hands a press to the program; returns its answer (web_host.cpp).
    keyDown: function(key, code, modifiers) {
      var buffer = _corvantis_key_buffer();
      stringToUTF8(key, buffer, 64);
      stringToUTF8(code, buffer + 64, 64);
      var answer = _corvantis_key_down(modifiers);
      if (answer & 4) CorvantisPage.state.keysTyped++;
      return answer;
    },

    onKeyDown: function(event) {
      if (event.isComposing) return;
      var modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
          (event.metaKey ? 8 : 0) |
          (event.getModifierState && event.getModifierState('AltGraph') ? 16 : 0) |
          (event.repeat ? 32 : 0);
      var answer = CorvantisPage.keyDown(event.key || '', event.code || '', modifiers);
      if (answer & 1) event.preventDefault();
      if ((answer & 2) && !event.repeat) CorvantisPage.fullScreen(true);
    },

    onPointerDown: function(event) {
      CorvantisPage.lastPointer = event.pointerType || 'mouse';
      if (event.pointerType === 'touch' || event.pointerType === 'pen') {
        CorvantisPage.showControls();
      }
    },

    // A mouse click takes the page full screen; a tap shows the buttons,
    // among them one for full screen.
    onClick: function(event) {
      var page = CorvantisPage;
      var button = event.target.closest ? event.target.closest('#touch-controls button') : null;
      if (button) {
        page.showControls();
        if (button.hasAttribute('data-full-screen')) {
          page.fullScreen(true);
        } else {
          var key = button.getAttribute('data-key');
          page.keyDown(key, 'Key' + key.toUpperCase(), 0);
        }
        return;
      }
      if (page.lastPointer === 'touch' || page.lastPointer === 'pen') return;
      page.fullScreen(false);
    },

    // The buttons for S, F, Q and full screen, for some seconds: after a
    // touch, and at the start where the page's main pointer is a finger.
    showControls: function() {
      var page = CorvantisPage;
      var controls = document.getElementById('touch-controls');
      if (!controls) return;
      controls.classList.add('shown');
      clearTimeout(page.controlsTimer);
      page.controlsTimer = setTimeout(page.hideControls, 5000);
    },

    hideControls: function() {
      var controls = document.getElementById('touch-controls');
      if (controls) controls.classList.remove('shown');
    },

    startGl: function() {
      var page = CorvantisPage;
      var gl = page.canvas.getContext('webgl', {
        alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: false,
        failIfMajorPerformanceCaveat: true,
      });
      if (!gl) return false;
      // WebGL drawn by the CPU costs more than the 2D canvas: where the
      // compositor has no GPU either, every frame is read back from it.
      var info = gl.getExtension('WEBGL_debug_renderer_info');
      var renderer = String(info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : '');
      page.state.renderer = renderer;
      if (/swiftshader|llvmpipe|softpipe|lavapipe|software|basic render/i.test(renderer)) {
        var lose = gl.getExtension('WEBGL_lose_context');
        if (lose) lose.loseContext();
        return false;
      }
      var vertexSource =
          'attribute vec2 corner;\n' +
          'varying vec2 place;\n' +
          'void main() {\n' +
          '  place = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;\n' +
          '  gl_Position = vec4(corner, 0.0, 1.0);\n' +
          '}\n';
      // Each pixel's attribute (a byte, 0 to 15) picks its colour from the
      // 16x1 palette texture.
      var fragmentSource =
          '#ifdef GL_FRAGMENT_PRECISION_HIGH\n' +
          'precision highp float;\n' +
          '#else\n' +
          'precision mediump float;\n' +
          '#endif\n' +
          'uniform sampler2D picture;\n' +
          'uniform sampler2D palette;\n' +
          'varying vec2 place;\n' +
          'void main() {\n' +
          '  float index = floor(texture2D(picture, place).r * 255.0 + 0.5);\n' +
          '  gl_FragColor = texture2D(palette, vec2((index + 0.5) / 16.0, 0.5));\n' +
          '}\n';
      function compile(type, source) {
        var shader = gl.createShader(type);
        gl.shaderSource(shader, source);
        gl.compileShader(shader);
        return gl.getShaderParameter(shader, gl.COMPILE_STATUS) ? shader : null;
      }
      var vertex = compile(gl.VERTEX_SHADER, vertexSource);
      var fragment = compile(gl.FRAGMENT_SHADER, fragmentSource);
      if (!vertex || !fragment) return false;
      var program = gl.createProgram();
      gl.attachShader(program, vertex);
      gl.attachShader(program, fragment);
      gl.bindAttribLocation(program, 0, 'corner');
      gl.linkProgram(program);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return false;
      gl.useProgram(program);
      var corners = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, corners);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      function texture(unit, width, height, format, data) {
        var made = gl.createTexture();
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.bindTexture(gl.TEXTURE_2D, made);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        gl.texImage2D(gl.TEXTURE_2D, 0, format, width, height, 0, format, gl.UNSIGNED_BYTE, data);
      }
      gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
      texture(0, 640, 480, gl.LUMINANCE,
              page.pixelsPtr ? HEAPU8.subarray(page.pixelsPtr, page.pixelsPtr + 640 * 480)
                             : new Uint8Array(640 * 480));
      texture(1, 16, 1, gl.RGBA, page.palette || new Uint8Array(64));
      gl.uniform1i(gl.getUniformLocation(program, 'picture'), 0);
      gl.uniform1i(gl.getUniformLocation(program, 'palette'), 1);
      gl.viewport(0, 0, 640, 480);
      page.gl = gl;
      return true;
    },

    drawGl: function() {
      var gl = CorvantisPage.gl;
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    },

    presented: function(kind, start, rows) {
      var page = CorvantisPage;
      var ms = performance.now() - start;
      page.presentKind = kind;
      page.presentMs = ms;
      var hook = page.state.onPresent;
      if (hook) {
        try {
          hook({
            refresh: page.state.refreshes,
            palette: page.palette ? page.palette.slice() : null,
            rows: rows,
            ms: ms,
          });
        } catch (error) {
          console.error(error);
        }
      }
    },

    record: function(passMs) {
      var page = CorvantisPage;
      var kind = page.presentKind;
      var stats = page.state.stats[kind];
      stats.passes++;
      stats.passMs += passMs;
      stats.passMaxMs = Math.max(stats.passMaxMs, passMs);
      stats.presentMs += page.presentMs;
      stats.presentMaxMs = Math.max(stats.presentMaxMs, page.presentMs);
      page.presentKind = 'idle';
      page.presentMs = 0;
    },

    report: function() {
      var cycle = CorvantisPage.state.stats.cycle;
      if (cycle.passes > 0) {
        console.log('Corvantis: ' + cycle.passes + ' cycling passes on ' +
                    CorvantisPage.state.path + ', ' + (cycle.passMs / cycle.passes).toFixed(3) +
                    ' ms a pass (' + cycle.passMaxMs.toFixed(3) + ' at most), present ' +
                    (cycle.presentMs / cycle.passes).toFixed(3) + ' ms');
      }
    },

    stopKeys: function() {
      window.removeEventListener('keydown', CorvantisPage.onKeyDown);
      document.removeEventListener('pointerdown', CorvantisPage.onPointerDown);
      document.removeEventListener('click', CorvantisPage.onClick);
      clearTimeout(CorvantisPage.controlsTimer);
      CorvantisPage.hideControls();
    },

    showText: function() {
      var page = CorvantisPage;
      if (!page.elements()) return;
      page.canvas.style.display = 'none';
      page.textScreen.style.display = 'block';
    },
  },

  corvantis_page_open__deps: ['$CorvantisPage'],
  corvantis_page_open: function() {
    var page = CorvantisPage;
    if (!page.elements()) return 0;
    var path = 0;
    if (page.startGl()) {
      path = 1;
      page.state.path = 'webgl';
      page.canvas.addEventListener('webglcontextlost', function(event) {
        event.preventDefault();
        page.gl = null;
      });
      page.canvas.addEventListener('webglcontextrestored', function() {
        if (page.startGl()) page.drawGl();
      });
    } else {
      // A canvas that gave a WebGL context, however unusable, gives no other.
      var fresh = page.canvas.cloneNode(false);
      page.canvas.replaceWith(fresh);
      page.canvas = fresh;
      page.fit();
      page.ctx2d = page.canvas.getContext('2d', {alpha: false});
      if (!page.ctx2d) return 0;
      path = 2;
      page.state.path = '2d';
    }
    page.textScreen.style.display = 'none';
    page.textScreen.textContent = '';
    page.canvas.style.display = 'block';
    window.addEventListener('keydown', page.onKeyDown);
    document.addEventListener('pointerdown', page.onPointerDown);
    document.addEventListener('click', page.onClick);
    if (window.matchMedia && matchMedia('(pointer: coarse)').matches) page.showControls();
    page.pixelsPtr = _corvantis_display_pixels();
    return path;
  },

  corvantis_page_present_gl__deps: ['$CorvantisPage'],
  corvantis_page_present_gl: function(pixels, firstRow, endRow, palette, paletteChanged) {
    var page = CorvantisPage;
    var start = performance.now();
    page.pixelsPtr = pixels;
    if (paletteChanged) page.palette = HEAPU8.slice(palette, palette + 64);
    var gl = page.gl;
    if (gl) {
      if (endRow > firstRow) {
        gl.activeTexture(gl.TEXTURE0);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, firstRow, 640, endRow - firstRow, gl.LUMINANCE,
                         gl.UNSIGNED_BYTE, HEAPU8.subarray(pixels + firstRow * 640, pixels + endRow * 640));
      }
      if (paletteChanged) {
        gl.activeTexture(gl.TEXTURE1);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 16, 1, gl.RGBA, gl.UNSIGNED_BYTE, page.palette);
      }
      page.drawGl();
    }
    page.presented(endRow > firstRow ? 'build' : 'cycle', start, [firstRow, endRow]);
  },

  corvantis_page_present_2d__deps: ['$CorvantisPage'],
  corvantis_page_present_2d: function(rgba, x, y, width, height, palette, firstRow, endRow) {
    var page = CorvantisPage;
    var start = performance.now();
    if (!page.image || page.image.data.byteOffset !== rgba || page.image.data.buffer !== HEAPU8.buffer) {
      page.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
    }
    page.ctx2d.putImageData(page.image, 0, 0, x, y, width, height);
    page.palette = HEAPU8.slice(palette, palette + 64);
    page.presented(endRow > firstRow ? 'build' : 'cycle', start, [firstRow, endRow]);
  },

  corvantis_page_wait_refresh__deps: ['$CorvantisPage'],
  corvantis_page_wait_refresh: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      requestAnimationFrame(function() {
        var page = CorvantisPage;
        page.state.refreshes++;
        if (page.canvas && (window.devicePixelRatio || 1) !== page.fittedRatio) page.fit();
        // The whole pass: the program resumed, ran to its next refresh and
        // presented, and the stack unwound again, all within wakeUp().
        var start = performance.now();
        wakeUp();
        page.record(performance.now() - start);
      });
    });
  },

  corvantis_page_text_screen__deps: ['$CorvantisPage'],
  corvantis_page_text_screen: function() {
    var page = CorvantisPage;
    page.stopKeys();
    page.report();
    page.textScreen.textContent = '';
    page.showText();
  },

  corvantis_page_write__deps: ['$CorvantisPage'],
  corvantis_page_write: function(text, lineEnd) {
    var page = CorvantisPage;
    page.showText();
    if (!page.textScreen) return;
    page.textScreen.textContent += UTF8ToString(text) + (lineEnd ? '\n' : '');
  },

  corvantis_page_ended__deps: ['$CorvantisPage'],
  corvantis_page_ended: function(status) {
    var page = CorvantisPage;
    page.stopKeys();
    page.showText();
    if (page.textScreen) page.textScreen.textContent += 'Reload the page to start again\n';
    page.state.status = status;
  },
});
