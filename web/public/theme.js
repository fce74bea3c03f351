// A classic script that the page runs before it parses its body, so that the splash in the
// page's own markup already paints in the reader's theme. The entry module makes the same
// choice again (theme.ts); this copy exists because it can run before any module has loaded.
(function () {
  var theme = null;
  try {
    theme = window.localStorage.getItem('vy:theme');
  } catch (e) {
    // refused storage reads as no stored theme
  }
  if (theme !== 'day' && theme !== 'night') {
    var dark = false;
    try {
      dark = window.matchMedia('(prefers-color-scheme: dark)').matches === true;
    } catch (e) {
      // no media queries: day
    }
    theme = dark ? 'night' : 'day';
  }
  document.documentElement.setAttribute('data-theme', theme);
})();
