import { Link, Outlet, useLocation, useNavigate } from 'react-router';
import { Suspense, useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { api, type TodayIssue } from '../../data/api';
import { useAuth } from '../../data/auth';
import { isDesktop } from '../../data/bridge';
import { LibraryProvider, useLibrary } from '../../data/store/library';
import { readPref } from '../../kit/storage';
import { currentTheme, switchTheme, type Theme } from '../../kit/theme';
import { BellIcon, Icon, type IconName } from '../../kit/icons';
import { RouteBoundary, openFeedback } from '../../kit/feedback/Feedback';
import { CommandPalette } from './CommandPalette';
import {
  balanceOf,
  bannerStep,
  bannerText,
  bellTimeOf,
  issueSeenKey,
  issueTimeText,
  navActive,
  syncPillText,
} from './shell-model';
import './Shell.css';

const NAV: ReadonlyArray<{ to: string; label: string; icon: IconName }> = [
  { to: '/issue', label: '今日刊', icon: 'issue' },
  { to: '/shelf', label: '书架', icon: 'shelf' },
  { to: '/ask', label: '追问', icon: 'ask' },
  { to: '/me', label: '我的', icon: 'person' },
];

const ISSUE_POLL_MS = 30_000;

function PageSplash() {
  return (
    <div className="boot page-boot" role="status" aria-label="正在展开页面">
      <BellIcon size={36} />
    </div>
  );
}

// The page area carries the library's load state and whether search is ready as data
// attributes: the pages style on them and the tests wait on them.
function ShellPage() {
  const library = useLibrary();
  // the issue and the shelf show a library that failed to load as their own state, with a retry
  const ownState = library.status === 'error' && /^\/(issue|shelf)?$/.test(useLocation().pathname);
  return (
    <main id="main" className="page" tabIndex={-1} data-library={library.status} data-search={library.index ? 'ready' : 'pending'}>
      {library.loadError && !ownState ? (
        <p className="banner" role="alert">
          {library.loadError}
        </p>
      ) : null}
      <RouteBoundary>
        <Suspense fallback={<PageSplash />}>
          <Outlet />
        </Suspense>
      </RouteBoundary>
    </main>
  );
}

// Watches for a newly published issue. The first issue known is taken as already seen; a
// later one with another key shows the banner and reloads the library once.
function useIssueBanner(): { issue: TodayIssue | null; dismiss: () => void } {
  const { status } = useAuth();
  const library = useLibrary();
  const { reload, serverIssue } = library;
  const [issue, setIssue] = useState<TodayIssue | null>(null);
  const seen = useRef<string | null>(null);

  useEffect(() => {
    if (seen.current === null && serverIssue) seen.current = issueSeenKey(serverIssue);
  }, [serverIssue]);

  useEffect(() => {
    if (status !== 'ready') {
      setIssue(null);
      return;
    }
    let alive = true;
    // Only the answer to the latest question counts: a slow reply overtaken by a newer one, or
    // one that arrives after the shell is gone, is dropped.
    let ticket = 0;
    const poll = async () => {
      const mine = ++ticket;
      try {
        const reply = await api.issueToday();
        if (!alive || mine !== ticket || !reply.ok || !reply.issue) return;
        const step = bannerStep(seen.current, reply.issue);
        seen.current = step.seen;
        if (step.announce) {
          setIssue(reply.issue);
          reload();
        }
      } catch {
        // a missed poll is simply tried again at the next tick
      }
    };
    const timer = setInterval(() => {
      if (document.visibilityState === 'visible') void poll();
    }, ISSUE_POLL_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') void poll();
    };
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      alive = false;
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [status, reload]);

  const dismiss = useCallback(() => setIssue(null), []);
  return { issue, dismiss };
}

function SyncPill({ shownIssue }: { shownIssue: TodayIssue | null }) {
  const { me } = useAuth();
  const library = useLibrary();
  const frozenAt = shownIssue?.frozenAt ?? library.serverIssue?.frozenAt ?? null;
  const pill = syncPillText({
    enriching: library.enrichingCount,
    hasNotes: library.notes.length > 0,
    failed: library.status === 'error',
    desktop: isDesktop(),
    balance: balanceOf(me?.quota),
    bellTime: bellTimeOf(readPref<unknown>('bellPrefs', null)),
    issueTimeText: issueTimeText(frozenAt),
    hasDesktopDevice: me?.hasDesktopDevice === true,
  });
  return (
    <Link
      to="/me"
      className={pill.tone ? `sync-pill ${pill.tone}` : 'sync-pill'}
      aria-label={`${pill.full}，前往我的积分与同步设置`}
      title={pill.full}
      data-testid="sync-pill"
    >
      <i className="sync-dot" aria-hidden="true" />
      <span className="sync-label-long">{pill.full}</span>
      <span className="sync-label-short">{pill.short}</span>
    </Link>
  );
}

function ShellFrame() {
  const location = useLocation();
  const navigate = useNavigate();
  const [theme, setTheme] = useState<Theme>(currentTheme);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const banner = useIssueBanner();

  const toggleTheme = useCallback(() => setTheme(switchTheme()), []);

  // Inside the desktop the routes live in the address fragment, so "#main" would be read as
  // a route: the skip link moves the focus itself instead of following its address.
  const skipToMain = (e: MouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    const main = document.getElementById('main');
    main?.focus();
    main?.scrollIntoView({ block: 'start' });
  };

  const nav = (className: string) =>
    NAV.map((item) => {
      const on = navActive(location.pathname, item.to);
      return (
        <Link key={item.to} to={item.to} className={on ? 'on' : undefined} aria-current={on ? 'page' : undefined}>
          {className === 'tabbar' ? <Icon name={item.icon} size={21} /> : null}
          <span>{item.label}</span>
        </Link>
      );
    });

  return (
    <div id="app">
      <a className="skip-link" href="#main" onClick={skipToMain}>
        跳至正文
      </a>
      <header className="topbar">
        <div className="topbar-row">
          <Link to="/issue" className="brand" aria-label="晓笺 首页">
            <BellIcon />
            <span>晓笺</span>
          </Link>
          <nav className="mainnav" aria-label="主导航">
            {nav('mainnav')}
          </nav>
          <span className="topbar-end">
            <SyncPill shownIssue={banner.issue} />
            <button type="button" className="search-btn" aria-label="搜索或提问" onClick={() => setPaletteOpen(true)}>
              <Icon name="search" size={16} />
              <span className="label">搜索或提问</span>
              <kbd>⌘K</kbd>
            </button>
            <button
              type="button"
              className="icon-btn theme-btn"
              data-testid="theme-toggle"
              aria-label={theme === 'night' ? '切换到日间' : '切换到夜读'}
              title={theme === 'night' ? '日间' : '夜读'}
              onClick={toggleTheme}
            >
              <Icon name={theme === 'night' ? 'sun' : 'moon'} size={18} />
            </button>
          </span>
        </div>
      </header>
      {banner.issue ? (
        <div className="issue-banner" role="status" aria-live="polite">
          <div className="issue-banner-row">
            <i className="sync-dot" aria-hidden="true" />
            <span className="issue-banner-text">{bannerText(banner.issue)}</span>
            <button
              type="button"
              className="btn btn-ink btn-sm"
              onClick={() => {
                banner.dismiss();
                navigate('/issue');
              }}
            >
              去读今日刊 →
            </button>
            <button type="button" className="icon-btn" aria-label="关闭提醒" onClick={banner.dismiss}>
              ×
            </button>
          </div>
        </div>
      ) : null}
      <div id="reader-head-slot" />
      <ShellPage />
      <footer className="colo">
        <span className="colo-brand">晓笺</span>
        {/* the line's last "·" leads on to the feedback button, which follows it in the text */}
        <span className="colo-line">
          每句结论皆可溯回原话或画面 · 证据不足自动停笔并全额退分 · 私聊与群聊仅按手动白名单生效、绝不代发 ·{' '}
          <button type="button" className="colo-btn" onClick={() => openFeedback({ kind: 'idea' })}>
            提建议 / 报问题
          </button>
        </span>
      </footer>
      <nav className="tabbar" aria-label="主导航">
        {nav('tabbar')}
      </nav>
      <CommandPalette open={paletteOpen} setOpen={setPaletteOpen} theme={theme} toggleTheme={toggleTheme} />
    </div>
  );
}

export default function Shell() {
  return (
    <LibraryProvider>
      <ShellFrame />
    </LibraryProvider>
  );
}
