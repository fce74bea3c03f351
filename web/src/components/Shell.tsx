import { NavLink, Outlet } from 'react-router';
import { useState } from 'react';
import { BellIcon } from '../BellIcon';
import { DesktopStatus } from '../DesktopStatus';
import { LibraryProvider, useLibrary } from '../store/library';
import { applyTheme, initialTheme, type Theme } from '../theme';

const NAV: Array<[string, string]> = [
  ['/issue', '今日纸刊'],
  ['/shelf', '书架'],
  ['/ask', '问书架'],
  ['/me', '我的'],
];

// The page area carries the library's load state and whether search is ready as data
// attributes: the pages style on them and the tests wait on them.
function ShellPage() {
  const library = useLibrary();
  return (
    <main id="main" className="page" data-library={library.status} data-search={library.index ? 'ready' : 'pending'}>
      {library.loadError ? (
        <p className="banner" role="alert">
          {library.loadError}
        </p>
      ) : null}
      <Outlet />
    </main>
  );
}

export default function Shell() {
  const [theme, setTheme] = useState<Theme>(() => {
    const current = document.documentElement.getAttribute('data-theme');
    return current === 'night' || current === 'day' ? current : initialTheme();
  });
  const toggleTheme = () => {
    // the attribute is the truth: something else may have switched it since this rendered
    const current = document.documentElement.getAttribute('data-theme') === 'night' ? 'night' : 'day';
    const next: Theme = current === 'night' ? 'day' : 'night';
    applyTheme(next);
    setTheme(next);
  };
  return (
    <LibraryProvider>
      <a className="skip-link" href="#main">
        跳到正文
      </a>
      <header className="topbar">
        <div className="topbar-row">
          <span className="brand">
            <BellIcon />
            晓笺
          </span>
          <nav className="mainnav" aria-label="主导航">
            {NAV.map(([to, label]) => (
              <NavLink key={to} to={to}>
                {label}
              </NavLink>
            ))}
          </nav>
          <span className="topbar-end">
            <DesktopStatus />
            <button
              type="button"
              className="icon-btn"
              data-testid="theme-toggle"
              aria-label={theme === 'night' ? '切换到日间' : '切换到夜间'}
              onClick={toggleTheme}
            >
              {theme === 'night' ? '☀' : '☾'}
            </button>
          </span>
        </div>
      </header>
      <ShellPage />
      <footer className="colophon">
        <span>晓笺 · 私人纸刊</span>
      </footer>
    </LibraryProvider>
  );
}
