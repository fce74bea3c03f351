// Runs before the body is parsed, so the page's own splash paints in the reader's theme; the
// entry module decides the same way again (theme.ts) once it has loaded.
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
