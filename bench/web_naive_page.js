// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the naive page (web_naive_page.cpp): a 2D canvas that
// gets the whole picture at every refresh. window.corvantis.refreshes counts
// the refreshes, for the benchmark to see that the page runs.

mergeInto(LibraryManager.library, {
  $NaivePage__postset: 'window.corvantis = {path: "whole put", refreshes: 0};',
  $NaivePage: {ctx: null, image: null},

  naive_page_open__deps: ['$NaivePage'],
  naive_page_open: function() {
    var canvas = document.getElementById('screen');
    NaivePage.ctx = canvas.getContext('2d', {alpha: false});
    return NaivePage.ctx ? 1 : 0;
  },

  naive_page_put__deps: ['$NaivePage'],
  naive_page_put: function(rgba) {
    if (!NaivePage.image) {
      NaivePage.image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, 640 * 480 * 4), 640, 480);
    }
    NaivePage.ctx.putImageData(NaivePage.image, 0, 0);
  },

  naive_page_wait_refresh: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      requestAnimationFrame(function() {
        window.corvantis.refreshes++;
        wakeUp();
      });
    });
  },
});
