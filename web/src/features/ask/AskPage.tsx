// Questions to the reader's own library: the cloud answers with verbatim quotes (free) or a
// synthesis across notes (paid); offline, the page answers from the local search index.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';
import { ApiError, api, type AskMode, type AskReply } from '../../data/api';
import {
  askSuggestions,
  closestNote,
  localModel,
  modelFromCloud,
  questionFrom,
  segmentHolding,
  type AskExcerpt,
  type AskModel,
  type AskSource,
} from './ask-model';
import { useAuth } from '../../data/auth';
import { errorMessage } from '../../data/errors';
import { columnInfo } from '../../data/fmt/columns';
import { shortDate, truncate } from '../../data/fmt/labels';
import { buildDailyIssue } from '../issue';
import { useLibrary } from '../../data/store/library';
import { Icon } from '../../kit/icons';
import { Sheet } from '../../kit/Sheet';
import { BookCover } from '../../kit/covers/BookCover';
import { DouyinQrSyncCard } from '../sync';
import { EvidenceChip } from '../../kit/badges/EvidenceChip';
import './AskPage.css';

interface AskError {
  code: string;
  text: string;
}

interface Flight {
  key: string;
  controller: AbortController;
  promise: Promise<AskReply>;
  pendingAbort: ReturnType<typeof setTimeout> | null;
}

function readLink(noteId: string, refId?: string): string {
  const base = `/read/${encodeURIComponent(noteId)}`;
  return refId ? `${base}/${encodeURIComponent(refId.toLowerCase())}` : base;
}

// How long a click on a local answer's evidence waits for the note to name the segment that
// holds the sentence before it opens the note itself.
const SEGMENT_LOOKUP_MS = 1500;

function CiteButtons({
  cites,
  sources,
  onHover,
  onOpen,
}: {
  cites: readonly number[];
  sources: readonly AskSource[];
  onHover: (n: number | null) => void;
  onOpen: (source: AskSource) => void;
}) {
  return (
    <>
      {cites.map((n) => (
        <button
          key={n}
          type="button"
          className="ask-cite"
          aria-label={`出处 ${n}`}
          onMouseEnter={() => onHover(n)}
          onMouseLeave={() => onHover(null)}
          onFocus={() => onHover(n)}
          onBlur={() => onHover(null)}
          onClick={() => {
            const source = sources[n - 1];
            if (source) onOpen(source);
          }}
        >
          {n}
        </button>
      ))}
    </>
  );
}

// The statement's last character and its numbers never part at a line break.
function Statement({ text, children }: { text: string; children: ReactNode }) {
  const chars = Array.from(text);
  const last = chars.pop() ?? '';
  return (
    <>
      {chars.join('')}
      <span className="ask-keep">
        {last}
        {children}
      </span>
    </>
  );
}

export default function AskPage() {
  const params = useParams();
  const [searchParams, setSearchParams] = useSearchParams();
  const navigate = useNavigate();
  const auth = useAuth();
  const library = useLibrary();
  const { status: libraryStatus, notes, byId, index, today, reload, settled } = library;

  const q = questionFrom(searchParams.get('q'), params.q);
  const onRoute = params.q !== undefined;

  const [input, setInput] = useState(q);
  const [mode, setMode] = useState<AskMode>('synthesis');
  const [loading, setLoading] = useState(false);
  // the reply with the mode it was asked in, so a mode switch never reads an old reply anew
  const [answer, setAnswer] = useState<{ reply: AskReply; mode: AskMode } | null>(null);
  const [error, setError] = useState<AskError | null>(null);
  const [offline, setOffline] = useState(false);
  const [retry, setRetry] = useState(0);
  const [hovered, setHovered] = useState<number | null>(null);
  const [qrOpen, setQrOpen] = useState(false);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => setInput(q), [q]);

  // Evidence with an id opens at once. A local answer's sentence names none: the note's reader
  // document (fetched once and kept for the reader) tells which segment holds it; when none
  // does, or the document is slow to come, the note opens without a segment. Only the latest
  // click counts, and none after the page is gone.
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const opening = useRef(0);
  const loadDoc = library.loadReaderDoc;
  const openEvidence = useCallback(
    (noteId: string, refId: string, sentence: string) => {
      if (refId) {
        navigate(readLink(noteId, refId));
        return;
      }
      const mine = ++opening.current;
      const found = loadDoc(noteId).then(
        (doc) => segmentHolding(sentence, doc.segs),
        () => null,
      );
      let timer: ReturnType<typeof setTimeout> | undefined;
      const late = new Promise<null>((resolve) => {
        timer = setTimeout(() => resolve(null), SEGMENT_LOOKUP_MS);
      });
      void Promise.race([found, late]).then((seg) => {
        clearTimeout(timer);
        if (shown.current && opening.current === mine) navigate(readLink(noteId, seg ?? undefined));
      });
    },
    [loadDoc, navigate],
  );

  // What a failure may fall back to is decided when it happens, from the library of that moment.
  const canAnswerLocally = useRef(false);
  canAnswerLocally.current = index !== null && notes.length > 0;
  const refreshRef = useRef(auth.refresh);
  refreshRef.current = auth.refresh;

  // One request per question, mode and retry. React's development mode mounts, unmounts and
  // mounts again: the unmount only schedules the abort, and the second mount takes the same
  // request back, so a visit never spends credits twice.
  const flight = useRef<Flight | null>(null);
  useEffect(() => {
    if (!q) {
      flight.current?.controller.abort();
      flight.current = null;
      setAnswer(null);
      setError(null);
      setOffline(false);
      setLoading(false);
      return;
    }
    const key = JSON.stringify([q, mode, retry]);
    let current = flight.current;
    if (current && current.key === key) {
      if (current.pendingAbort !== null) clearTimeout(current.pendingAbort);
      current.pendingAbort = null;
    } else {
      current?.controller.abort();
      const controller = new AbortController();
      current = { key, controller, promise: api.ask(q, mode, 12, controller.signal), pendingAbort: null };
      flight.current = current;
      setLoading(true);
      setError(null);
      setOffline(false);
      setHovered(null);
    }
    const mine = current;
    let live = true;
    mine.promise.then(
      (reply) => {
        if (!live) return;
        setAnswer({ reply, mode });
        setLoading(false);
      },
      (err: unknown) => {
        if (!live || mine.controller.signal.aborted) return;
        setAnswer(null);
        setLoading(false);
        const code = err instanceof ApiError ? err.code : null;
        if (code === 'INSUFFICIENT_CREDITS' || code === 'QUOTA_EXHAUSTED') {
          setError({ code: 'INSUFFICIENT_CREDITS', text: errorMessage(code) });
          void refreshRef.current();
        } else if ((code === 'NETWORK_ERROR' || code === null) && canAnswerLocally.current) {
          setOffline(true);
        } else {
          const shown = code ?? 'REQUEST_FAILED';
          setError({ code: shown, text: errorMessage(shown) });
        }
      },
    );
    return () => {
      live = false;
      mine.pendingAbort = setTimeout(() => {
        mine.controller.abort();
        if (flight.current === mine) flight.current = null;
      }, 0);
    };
  }, [q, mode, retry]);

  const model: AskModel | null = useMemo(() => {
    if (!q) return null;
    if (offline) return localModel(q, byId, index);
    if (answer && answer.mode === mode) return modelFromCloud(answer.reply, mode, byId, today);
    return null;
  }, [q, offline, answer, mode, byId, index, today]);

  const closest = useMemo(() => (q ? closestNote(q, byId, index) : null), [q, byId, index]);

  const suggestions = useMemo(() => {
    // the question of the day reads every note: it waits until the store has worked them out
    if (!settled) return [];
    const questionOfDay = notes.length >= 3 ? buildDailyIssue(notes, today).question : null;
    return askSuggestions(notes, questionOfDay);
  }, [notes, today, settled]);

  const quota = auth.me?.quota;
  const balance = typeof quota?.credits === 'number' ? quota.credits : typeof quota?.trialQuota === 'number' ? quota.trialQuota : 500;
  const ruleprice = auth.me?.rules?.askSynthesisCredits;
  const price = typeof ruleprice === 'number' ? ruleprice : 5;
  const hasNotes = notes.length > 0;
  const libraryEmpty = libraryStatus === 'empty';

  const goAsk = useCallback(
    (question: string) => {
      const t = question.trim();
      if (!t) return;
      if (onRoute) navigate(`/ask?q=${encodeURIComponent(t)}`);
      else setSearchParams({ q: t });
    },
    [onRoute, navigate, setSearchParams],
  );

  const clear = useCallback(() => {
    setInput('');
    navigate('/ask', { replace: true });
    setTimeout(() => inputRef.current?.focus(), 40);
  }, [navigate]);

  const openSource = useCallback((source: AskSource) => navigate(readLink(source.id)), [navigate]);

  const onSubmit = (e: FormEvent) => {
    e.preventDefault();
    goAsk(input);
  };

  const lit = (cites: readonly number[]) => (hovered !== null && cites.includes(hovered) ? ' lit' : '');
  const cite = (cites: readonly number[], sources: readonly AskSource[]) => (
    <CiteButtons cites={cites} sources={sources} onHover={setHovered} onOpen={openSource} />
  );

  const emptyActions = (
    <div className="ask-actions">
      <button type="button" className="btn btn-ink" onClick={() => setQrOpen(true)}>
        扫码同步抖音收藏
      </button>
      <Link className="btn btn-line" to="/shelf?qa=1">
        随手收一条链接
      </Link>
      <Link className="btn btn-ghost" to="/sample">
        先翻一本样刊
      </Link>
    </div>
  );

  const suggestionRow = (
    <div className="ask-more">
      <span className="ask-more-label">继续换个问题：</span>
      {suggestions
        .filter((s) => s !== q)
        .slice(0, 3)
        .map((s) => (
          <button key={s} type="button" className="ask-chip" onClick={() => goAsk(s)}>
            {s}
          </button>
        ))}
      <button type="button" className="ask-chip ask-chip-quiet" onClick={clear}>
        回到全部推荐
      </button>
    </div>
  );

  let body: ReactNode;
  const reply = answer && answer.mode === mode ? answer.reply : null;
  const insufficient = reply?.refusalReason === 'INSUFFICIENT_CREDITS' || error?.code === 'INSUFFICIENT_CREDITS';
  if (!q && (libraryStatus === 'loading' || !settled)) {
    // the suggestions come from the library: the body keeps its room until they can be made
    body = null;
  } else if (!q) {
    body = libraryEmpty ? (
      <section className="ask-card ask-empty">
        <p className="kicker">先装满你的第一排书架</p>
        <h2 className="ask-state-title">书架里还没有可引用的原话</h2>
        <p className="ask-state-text">
          晓笺的追问严格基于你自己的收藏原话作答，绝不替你编造。先扫码同步抖音收藏，或去书架粘贴一条链接试试。
        </p>
        {emptyActions}
      </section>
    ) : (
      <section className="ask-start">
        <div className="ask-suggest">
          {suggestions.map((s, i) => (
            <button key={s} type="button" className="ask-suggest-item" onClick={() => goAsk(s)}>
              <span className="ask-suggest-no">0{i + 1}</span>
              <span>{s}</span>
            </button>
          ))}
        </div>
        <p className="ask-promise">如果书架里没有对应原话，晓笺会诚实停笔并全额不扣积分，绝不替你猜测。</p>
      </section>
    );
  } else if (loading) {
    body = (
      <section className="ask-card ask-loading" aria-busy="true">
        <span className="ask-spinner" aria-hidden="true" />
        <p>正在从你的书架里逐条核对原话出处…</p>
      </section>
    );
  } else if (error && error.code !== 'INSUFFICIENT_CREDITS') {
    body = (
      <section className="ask-card ask-error" role="alert">
        <p className="kicker">暂时未能完成追问</p>
        <h2 className="ask-state-title">{error.text}</h2>
        <p className="ask-state-text">本次未扣除任何积分。你可以稍后再试，或先切换到免费的「只看原话」模式。</p>
        <div className="ask-actions">
          <button type="button" className="btn btn-ink" onClick={() => setRetry((r) => r + 1)}>
            重新追问
          </button>
          {mode === 'synthesis' ? (
            <button type="button" className="btn btn-line" onClick={() => setMode('quotes')}>
              切换到「只看原话」（0 积分）
            </button>
          ) : null}
        </div>
      </section>
    );
  } else if (insufficient || model?.refused) {
    const kicker = insufficient ? '积分不足' : libraryEmpty ? '书架尚无收藏' : '证据不足';
    const heading = insufficient
      ? '当前积分不足以发起综合回答，可立即免费查看原话。'
      : libraryEmpty
        ? '你的书架里还没有收藏，暂时没有可引用的原话。'
        : '你的收藏里没有能回答这个问题的原话。';
    const message = model?.message ?? (reply?.refusalMessage?.trim() || null);
    const text = insufficient
      ? error?.text ?? message ?? '综合回答每次需消耗积分；切换到「只看原话」可永久 0 积分检索并核对收藏里的逐字原话。'
      : message ?? '晓笺只依据你收藏里的原话作答，不替你猜，也不用外部说法凑数。本次未扣除任何积分。';
    body = (
      <>
        <section className={`ask-card ask-refused${insufficient ? ' is-credits' : ''}`}>
          <p className="kicker">{kicker}</p>
          <h2 className="ask-state-title">{heading}</h2>
          <p className="ask-state-text">{text}</p>
          {insufficient ? (
            <div className="ask-actions">
              <button type="button" className="btn btn-ink" onClick={() => setMode('quotes')}>
                切换到「只看原话」（永久 0 积分）
              </button>
              <Link className="btn btn-line" to="/me">
                查看积分与账单
              </Link>
            </div>
          ) : libraryEmpty ? (
            emptyActions
          ) : null}
        </section>
        {closest ? (
          <section className="ask-closest">
            <p className="kicker">最接近的一篇收藏</p>
            <div className="ask-closest-card">
              <Link to={readLink(closest.id)} className="ask-closest-cover" aria-hidden="true" tabIndex={-1}>
                <BookCover id={closest.id} title={closest.title} col={closest.col} plain />
              </Link>
              <div>
                <Link className="ask-closest-title" to={readLink(closest.id)}>
                  {closest.title}
                </Link>
                <p className="ask-meta">
                  {columnInfo(closest.col).name} · {shortDate(closest.date)}
                </p>
              </div>
            </div>
          </section>
        ) : null}
        {suggestionRow}
      </>
    );
  } else if (model) {
    body = (
      <div className="ask-answer">
        <div className="ask-main">
          <p className="ask-scope">
            依据 {model.sources.length} 篇收藏、{model.quoteCount} 处原话
            {mode === 'synthesis' ? '归纳共识与视角' : '原文摘录'} · 跨 {model.columnCount} 个栏目 · 每句都可点回出处
            {offline ? <span className="ask-offline">（当前离线，已使用本地原话检索）</span> : null}
          </p>
          {mode === 'synthesis' ? (
            <>
              {model.lines.length ? (
                <ol className="ask-lines">
                  {model.lines.map((line, i) => (
                    <li key={i} className={`ask-line${lit(line.cites)}`}>
                      <Statement text={line.text}>{cite(line.cites, model.sources)}</Statement>
                    </li>
                  ))}
                </ol>
              ) : null}
              {model.consensus.length || model.perspectives.length ? (
                <section className="ask-compare" aria-label="多数共识与不同视角">
                  <header className="ask-compare-head">
                    <h2 className="section-title">多篇对照</h2>
                    <p>同一议题下多篇收藏的共同判断与侧重差异</p>
                  </header>
                  <div className="ask-compare-cols">
                    <div className="ask-col">
                      <h3>
                        多数共识 <span className="ask-count">0{model.consensus.length}</span>
                      </h3>
                      <p className="ask-col-sub">多篇收藏相互印证的做法</p>
                      <ol>
                        {model.consensus.map((item, i) => (
                          <li key={i} className={`ask-item${lit(item.cites)}`}>
                            <span className="ask-item-no">0{i + 1}</span>
                            <div>
                              <p>
                                <Statement text={item.text}>{cite(item.cites, model.sources)}</Statement>
                              </p>
                              {item.authors.length ? (
                                <p className="ask-meta">共同见于 {item.authors.map((a) => `@${a}`).join('、')}</p>
                              ) : null}
                            </div>
                          </li>
                        ))}
                      </ol>
                    </div>
                    <div className="ask-col">
                      <h3>
                        不同视角 <span className="ask-count">0{model.perspectives.length}</span>
                      </h3>
                      <p className="ask-col-sub">各自针对的场景与补充边界</p>
                      <ol>
                        {model.perspectives.map((item, i) => (
                          <li key={i} className={`ask-item${lit(item.cites)}`}>
                            <div>
                              <p className="ask-item-label">{item.label}</p>
                              <p>
                                <Statement text={item.text}>{cite(item.cites, model.sources)}</Statement>
                              </p>
                            </div>
                          </li>
                        ))}
                      </ol>
                    </div>
                  </div>
                </section>
              ) : null}
              {model.caveat ? <p className="ask-caveat">边界提示：{model.caveat}</p> : null}
            </>
          ) : (
            <>
              <p className="ask-verbatim">以下全部是收藏里的逐字原话与原图文字，未掺入任何概括。</p>
              <ol className="ask-excerpts">
                {model.excerpts.map((ex, i) => (
                  <li key={i} className={`ask-excerpt${lit([ex.n])}`}>
                    <blockquote>{ex.text}</blockquote>
                    <div className="ask-excerpt-foot">
                      <button
                        type="button"
                        className="ask-cite"
                        aria-label={`出处 ${ex.n}`}
                        onMouseEnter={() => setHovered(ex.n)}
                        onMouseLeave={() => setHovered(null)}
                        onFocus={() => setHovered(ex.n)}
                        onBlur={() => setHovered(null)}
                        onClick={() => openEvidence(ex.noteId, ex.refId, ex.text)}
                      >
                        {ex.n}
                      </button>
                      <EvidenceChip type={ex.type} label={ex.label} time={ex.time} onClick={() => openEvidence(ex.noteId, ex.refId, ex.text)} />
                      <span className="ask-meta">《{truncate(ex.title, 24)}》</span>
                    </div>
                  </li>
                ))}
              </ol>
            </>
          )}
          {suggestionRow}
        </div>
        <aside className="ask-sources" aria-label="引用出处">
          <p className="kicker">引用出处 · 移入或聚焦序号可联动</p>
          <ol>
            {model.sources.map((source) => (
              <li key={source.n} className={`ask-source${lit([source.n])}`}>
                <div className="ask-source-head">
                  <span className="ask-source-no">{source.n}</span>
                  <div className="ask-source-text">
                    <Link className="ask-source-title" to={readLink(source.id)}>
                      {source.title}
                    </Link>
                    <p className="ask-meta">
                      {columnInfo(source.col).name}
                      {source.author ? ` · @${source.author}` : ''} · {shortDate(source.date)}
                    </p>
                  </div>
                  <span className="ask-source-cover" aria-hidden="true">
                    <BookCover id={source.id} title={source.title} col={source.col} plain />
                  </span>
                </div>
                <ul className="ask-source-refs">
                  {source.refs.slice(0, 3).map((ref, i) => (
                    <li key={i}>
                      <span>「{truncate(ref.text, 46)}」</span>
                      <EvidenceChip type={ref.type} label={ref.label} time={ref.time} onClick={() => openEvidence(source.id, ref.id, ref.text)} />
                    </li>
                  ))}
                </ul>
              </li>
            ))}
          </ol>
        </aside>
      </div>
    );
  } else {
    body = null;
  }

  return (
    <div className="ask-page">
      <header className="ask-head">
        <h1 className="page-title">追问</h1>
        <p className="ask-lede">
          {hasNotes
            ? `只在你的 ${notes.length} 篇收藏里找原话作答——不编造、不脑补，每句皆可溯回出处。`
            : '同步你的抖音收藏或收入首篇内容后，即可在这里跨篇追问原话与共识。'}
        </p>
      </header>
      <form className="ask-form" onSubmit={onSubmit} role="search">
        <label htmlFor="ask-input" className="ask-label">
          你的问题
        </label>
        <div className="ask-field">
          <Icon name="search" size={18} />
          <input
            id="ask-input"
            ref={inputRef}
            value={input}
            onChange={(e) => setInput(e.target.value)}
            placeholder={hasNotes ? '问问你的收藏，比如：哪些做法最省返工？' : '先同步抖音收藏或随手收一条，即可在这里追问…'}
            autoComplete="off"
            enterKeyHint="search"
          />
          {input ? (
            <button type="button" className="icon-btn" aria-label="清空问题" onClick={clear}>
              <Icon name="close" size={15} />
            </button>
          ) : null}
          <button type="submit" className="btn btn-ink" disabled={loading || input.trim() === ''}>
            {loading ? '检索中…' : '追问'}
          </button>
        </div>
        <div className="ask-modes">
          <div className="chips" role="group" aria-label="回答方式">
            <button type="button" aria-pressed={mode === 'synthesis'} onClick={() => setMode('synthesis')}>
              综合回答 {price} 积分
            </button>
            <button type="button" aria-pressed={mode === 'quotes'} onClick={() => setMode('quotes')}>
              只看原话 0 积分
            </button>
          </div>
          <Link className="ask-balance lnk" to="/me" title="查看积分与账单">
            余额 {balance} 积分
          </Link>
          <p className="ask-mode-note">
            {mode === 'synthesis' ? '跨篇提炼共识与视角 · 证据不足停笔不扣分' : '永久 0 积分 · 不限次数，仅呈现原话与原图文字'}
          </p>
        </div>
      </form>
      <div className="ask-body">{body}</div>
      <Sheet open={qrOpen} onClose={() => setQrOpen(false)} title="扫码同步抖音收藏" width={620}>
        <DouyinQrSyncCard
          compact
          hasExistingNotes={hasNotes}
          onSynced={reload}
          onBeforeFeedback={() => setQrOpen(false)}
        />
      </Sheet>
    </div>
  );
}
