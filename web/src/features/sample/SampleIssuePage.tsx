// The sign-in-free sample issue: three short articles whose every point leads back to the
// spoken words or the screen it came from.
import { useEffect, useRef, useState } from 'react';
import { Link } from 'react-router';
import { useAuth } from '../../data/auth';
import { BookCover } from '../../kit/covers/BookCover';
import { EvidenceChip } from '../../kit/badges/EvidenceChip';
import { BellIcon, Icon } from '../../kit/icons';
import { SAMPLE_ARTICLES, type SampleArticle, type SampleEvidence } from './sample-articles';
import { currentTheme, switchTheme, type Theme } from '../../kit/theme';
import './SampleIssuePage.css';

const FLASH_MS = 900;
const WIDE_MIN = 901;

function evidenceElementId(article: SampleArticle, ev: SampleEvidence): string {
  return `sample-ev-${article.id}-${ev.id}`;
}

function scrollToCentre(id: string): void {
  const el = document.getElementById(id);
  el?.scrollIntoView({ block: 'center', behavior: 'smooth' });
}

export default function SampleIssuePage() {
  const { status } = useAuth();
  const member = status === 'ready' || status === 'offline';
  const [theme, setTheme] = useState<Theme>(currentTheme);
  const [articleId, setArticleId] = useState(SAMPLE_ARTICLES[0]!.id);
  const article = SAMPLE_ARTICLES.find((a) => a.id === articleId) ?? SAMPLE_ARTICLES[0]!;
  const [evId, setEvId] = useState(article.evidences[0]!.id);
  const [flashId, setFlashId] = useState<string | null>(null);
  const flashTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (flashTimer.current !== null) clearTimeout(flashTimer.current);
    },
    [],
  );

  const toggleTheme = () => setTheme(switchTheme());

  const selectArticle = (a: SampleArticle) => {
    setArticleId(a.id);
    setEvId(a.evidences[0]!.id);
    setFlashId(null);
  };

  const selectEvidence = (ev: SampleEvidence, fromPoint: boolean) => {
    setEvId(ev.id);
    const elementId = evidenceElementId(article, ev);
    setFlashId(elementId);
    if (flashTimer.current !== null) clearTimeout(flashTimer.current);
    flashTimer.current = setTimeout(() => setFlashId(null), FLASH_MS);
    if (fromPoint && window.innerWidth >= WIDE_MIN) {
      document.getElementById(elementId)?.scrollIntoView({ block: 'nearest', behavior: 'smooth' });
    }
  };

  const mainAction = member ? (
    <Link className="btn btn-seal" to="/issue">
      翻开我的今日刊
    </Link>
  ) : (
    <Link className="btn btn-seal" to="/welcome?open=claim">
      领 500 积分开启
    </Link>
  );

  return (
    <div className="smp">
      <header className="topbar smp-top">
        <div className="topbar-row">
          <Link className="brand" to="/welcome" aria-label="晓笺 欢迎页">
            <BellIcon />
            晓笺
          </Link>
          <span className="smp-top-end">
            <Link className="btn btn-ghost btn-sm smp-back" to="/welcome">
              <Icon name="arrow-left" />
              返回欢迎页
            </Link>
            <span className="smp-top-main">{mainAction}</span>
            <button
              type="button"
              className="icon-btn"
              aria-label={theme === 'night' ? '切换到日间' : '切换到夜读'}
              title={theme === 'night' ? '日间' : '夜读'}
              onClick={toggleTheme}
            >
              <Icon name={theme === 'night' ? 'sun' : 'moon'} size={17} />
            </button>
          </span>
        </div>
      </header>

      <main className="page smp-page" id="main">
        <section className="smp-intro">
          <p className="kicker">免登样刊 · 私人精装杂志示范本</p>
          <h1 className="page-title">今日刊 · 创刊样刊</h1>
          <p className="smp-lead">
            这是一份按真实流程编好的样刊：三条收藏，各自拆成三个要点。点一点要点后面的「口播」或「画面」标记，就能看到它出自视频里的哪一句话、哪一帧画面。
          </p>
        </section>

        <div className="smp-tabs" role="tablist" aria-label="样刊文章">
          {SAMPLE_ARTICLES.map((a, i) => (
            <button
              key={a.id}
              type="button"
              role="tab"
              id={`sample-tab-${a.id}`}
              aria-selected={a.id === article.id}
              aria-controls="sample-article"
              className={a.id === article.id ? 'smp-tab on' : 'smp-tab'}
              onClick={() => selectArticle(a)}
            >
              <span className="mini">
                <BookCover id={a.id} title={a.title} col={a.col} author={a.author} idxNum={a.idxNum} plain />
              </span>
              <span className="smp-tab-text">
                <span className="smp-tab-kicker">
                  0{i + 1} · {a.colName}
                </span>
                <span className="smp-tab-title">{a.title}</span>
              </span>
            </button>
          ))}
        </div>

        <div className="smp-grid two-col">
          <article className="card smp-article" id="sample-article" role="tabpanel" aria-labelledby={`sample-tab-${article.id}`}>
            <div className="smp-head">
              <div className="smp-cover book">
                <BookCover id={article.id} title={article.title} col={article.col} author={article.author} idxNum={article.idxNum} />
              </div>
              <div className="smp-head-text">
                <p className="smp-meta">
                  {article.colName} · @{article.author} · 时长 {article.duration}
                </p>
                <h2 className="smp-title">{article.title}</h2>
                <p className="smp-lede">{article.lede}</p>
                <span className="tag tag-brass">{article.creditHint}</span>
              </div>
            </div>

            <h3 className="smp-sub">精读要点 · 点击出处标核对原话与画面</h3>
            <ol className="smp-points">
              {article.points.map((p, i) => {
                const ev = article.evidences.find((e) => e.id === p.evId);
                const selected = ev !== undefined && ev.id === evId;
                return (
                  <li key={i} className={selected ? 'smp-point on' : 'smp-point'}>
                    <span className="smp-no">{String(i + 1).padStart(2, '0')}</span>
                    <div className="smp-point-body">
                      <p>
                        {p.text}{' '}
                        {ev ? (
                          <EvidenceChip type={ev.type} label={ev.label} time={ev.time} active={selected} onClick={() => selectEvidence(ev, true)} />
                        ) : null}
                      </p>
                      {selected && ev ? (
                        <div className="smp-preview">
                          <span className={ev.type === 'f' ? 'tag smp-tag-f' : 'tag smp-tag-s'}>
                            {ev.label} · {ev.time}
                          </span>
                          <p className="smp-preview-note">{ev.note}</p>
                          <blockquote className="smp-quote">「{ev.quote}」</blockquote>
                          <button
                            type="button"
                            className="lnk smp-locate"
                            onClick={() => scrollToCentre(evidenceElementId(article, ev))}
                          >
                            定位到完整溯源栏 ↓
                          </button>
                        </div>
                      ) : null}
                    </div>
                  </li>
                );
              })}
            </ol>

            <section className="smp-gloss">
              <h3 className="smp-sub">纸页眉批示范</h3>
              <p className="smp-gloss-quote">{article.gloss.quote}</p>
              <p className="smp-gloss-comment">我的批注：{article.gloss.comment}</p>
            </section>
          </article>

          <aside className="card smp-aside" aria-label="原话与画面溯源">
            <p className="kicker">原话与画面溯源</p>
            <h2 className="smp-aside-title">点回原视频里的真实依据</h2>
            <p className="smp-aside-text">每一条要点都不靠脑补，直接挂接逐字口播或关键画面，证据不足自动停笔并全额退分。</p>
            <ul className="smp-evs">
              {article.evidences.map((ev) => {
                const elementId = evidenceElementId(article, ev);
                const cls = ['smp-ev', `smp-ev-${ev.type}`, ev.id === evId ? 'on' : '', flashId === elementId ? 'flash' : '']
                  .filter(Boolean)
                  .join(' ');
                return (
                  <li key={ev.id}>
                    <button type="button" id={elementId} className={cls} aria-pressed={ev.id === evId} onClick={() => selectEvidence(ev, false)}>
                      <span className="smp-ev-head">
                        <Icon name={ev.type === 'f' ? 'screen' : 'speech'} size={14} />
                        {ev.label}
                        <b className="num">{ev.time}</b>
                      </span>
                      <span className="smp-ev-quote">「{ev.quote}」</span>
                      <span className="smp-ev-note">{ev.note}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </aside>
        </div>

        <section className="card smp-close">
          <div>
            <h2 className="smp-close-title">把你自己的收藏编成下一期</h2>
            <p className="smp-close-grant">新注册即送 500 积分，次月起每月 +150 积分</p>
            <p className="smp-close-free">公共池已有的内容、纯口播转写和「只看原话」始终 0 积分，不花一分也能读下去。</p>
          </div>
          <div className="smp-close-actions">
            {member ? (
              <Link className="btn btn-seal btn-lg" to="/issue">
                去读我的今日刊
              </Link>
            ) : (
              <Link className="btn btn-seal btn-lg" to="/welcome?open=claim">
                输入暗号或兑换码开启
              </Link>
            )}
            <Link className="btn btn-line btn-lg" to="/welcome">
              回到欢迎页
            </Link>
          </div>
        </section>
      </main>
    </div>
  );
}
