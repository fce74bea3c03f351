// The note's body as a deep read: the quote, the one-line gist, the points, the deep sections,
// the steps and the caveats, each carrying its evidence chips and margin notes, then the
// question box that answers from this note alone.
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import { EvidenceChip } from '../../kit/badges/EvidenceChip';
import { resolveRef, type ReaderDoc } from '../../data/fmt/reader';
import { askLibraryPath, isSpeechless, type NoteAnswer } from './deepread';
import type { MarginMark } from './margins';
import { MarkList, MarkedText } from './Margins';

export interface ArticleProps {
  doc: ReaderDoc;
  picture: boolean;
  focused: string | null;
  lit: string | null;
  marks: readonly MarginMark[];
  numbers: ReadonlyMap<string, number>;
  answers: { q: string; items: NoteAnswer[] } | null;
  askInput: string;
  onAskInput: (text: string) => void;
  onAsk: (question: string) => void;
  onJump: (ref: string) => void;
  onNote: (target: string, text: string, el: HTMLElement) => void;
  onErase: (mark: MarginMark) => void;
}

export function ReaderArticle({
  doc,
  picture,
  focused,
  lit,
  marks,
  numbers,
  answers,
  askInput,
  onAskInput: setAskInput,
  onAsk: ask,
  onJump: jump,
  onNote: noteOn,
  onErase: eraseMark,
}: ArticleProps) {
  const chips = (refs: readonly (string | null)[]) => {
    const out: ReactNode[] = [];
    for (const ref of refs) {
      const r = resolveRef(doc, ref);
      if (!r || !ref) continue;
      out.push(
        <EvidenceChip
          key={ref}
          type={r.type}
          label={r.label}
          time={r.t}
          active={focused === r.id.toLowerCase() || focused === ref.toLowerCase()}
          onClick={() => jump(ref)}
        />,
      );
    }
    return out.length ? <span className="rd-chips">{out}</span> : null;
  };
  const blockMarks = (key: string) => marks.filter((m) => m.target === key);
  const marked = (key: string, text: string) => <MarkedText text={text} marks={blockMarks(key)} numbers={numbers} />;
  const listed = (key: string) => <MarkList marks={blockMarks(key)} numbers={numbers} onErase={eraseMark} />;
  const litIn = (refs: readonly string[]) => lit !== null && refs.some((r) => r.toLowerCase() === lit);

  return (
    <article className="rd-article">
      {picture ? (
        <p className="rd-note">这是一组 {doc.imgs.length} 张原图的图文笔记，每条结论均标明了图序，点锚点即可在对照栏核对原图。</p>
      ) : null}
      {isSpeechless(doc) ? <p className="rd-note">这条视频没有口播（仅配乐），以下内容全部提炼自画面文字，每条都标明了出现时间。</p> : null}
      {doc.quote.t ? (
        <section className="rd-quote">
          <p className="kicker">金句 · 原话</p>
          <blockquote className="rd-quote-text" data-block="quote">「{marked('quote', doc.quote.t)}」</blockquote>
          {chips([doc.quote.ref])}
          {listed('quote')}
        </section>
      ) : null}
      {doc.one ? (
        <section className="rd-one">
          <h2 className="rd-h">一句话</h2>
          <p className="rd-one-text" data-block="one">{marked('one', doc.one)}</p>
          {listed('one')}
        </section>
      ) : null}
      {doc.tk.length ? (
        <section className="rd-sec">
          <h2 className="rd-h">要点</h2>
          <p className="rd-tip">划选正文任意句子可落笔划线，或点各条右侧「+ 眉批」直接记一句批注。</p>
          <ol className="rd-points">
            {doc.tk.map((k, i) => {
              const key = `tk:${i}`;
              return (
                <li key={key} className={litIn(k.refs) ? 'rd-point lit' : 'rd-point'}>
                  <span className="rd-point-no">0{i + 1}</span>
                  <div className="rd-point-body">
                    <p data-block={key}>{marked(key, k.p)}</p>
                    {chips(k.refs)}
                    {listed(key)}
                  </div>
                  <button type="button" className="rd-add-note" onClick={(e) => noteOn(key, k.p, e.currentTarget)}>
                    + 眉批
                  </button>
                </li>
              );
            })}
          </ol>
        </section>
      ) : null}
      {doc.deepSections.length ? (
        <section className="rd-sec">
          <h2 className="rd-h">深度拆解与剖析</h2>
          {doc.deepSections.map((d, i) => {
            const key = `ds:${i}`;
            return (
              <div key={key} className={`rd-deep rd-deep-${d.kind}`}>
                <div className="rd-deep-head">
                  <p className="kicker">{d.role}</p>
                  <button type="button" className="rd-add-note" onClick={(e) => noteOn(key, d.title || d.body, e.currentTarget)}>
                    + 眉批
                  </button>
                </div>
                <div data-block={key}>
                  <h3 className="rd-deep-title">{marked(key, d.title)}</h3>
                  <p className="rd-deep-body">{marked(key, d.body)}</p>
                </div>
                {chips(d.refs)}
                {d.uncertainty ? <p className="rd-uncertain">边界注记：{d.uncertainty}</p> : null}
                {listed(key)}
              </div>
            );
          })}
        </section>
      ) : null}
      {doc.steps.length ? (
        <section className="rd-sec">
          <h2 className="rd-h">怎么做</h2>
          <ol className="rd-steps">
            {doc.steps.map((s, i) => {
              const key = `st:${i}`;
              return (
                <li key={key} className={litIn(s.refs) ? 'rd-step lit' : 'rd-step'}>
                  <p data-block={key}>{marked(key, s.t)}</p>
                  {chips(s.refs)}
                  {listed(key)}
                </li>
              );
            })}
          </ol>
        </section>
      ) : null}
      {doc.cav.length ? (
        <section className="rd-sec rd-cav">
          <h2 className="rd-h">{picture ? '原图文没有说的' : '视频没有说的'}</h2>
          <ul>
            {doc.cav.map((c, i) => (
              <li key={i}>{c}</li>
            ))}
          </ul>
        </section>
      ) : null}
      <section className="rd-sec rd-ask">
        <h2 className="rd-h">追问这一条</h2>
        <form
          className="rd-ask-form"
          onSubmit={(e) => {
            e.preventDefault();
            ask(askInput);
          }}
        >
          <input
            className="rd-ask-input"
            value={askInput}
            placeholder="比如：它的核心方法是什么？"
            aria-label="追问这一条"
            onChange={(e) => setAskInput(e.target.value)}
          />
          <button type="submit" className="btn btn-ink btn-sm">
            问
          </button>
        </form>
        <p className="rd-ask-quick">
          <button type="button" className="tag" onClick={() => ask('它的核心方法是什么？')}>
            核心方法是什么？
          </button>
          <button type="button" className="tag" onClick={() => ask('具体怎么做？')}>
            具体怎么做？
          </button>
        </p>
        {answers ? (
          answers.items.length ? (
            <ul className="rd-answers">
              {answers.items.map((a) => (
                <li key={a.ref}>
                  <p>「{a.text}」</p>
                  {chips([a.ref])}
                </li>
              ))}
            </ul>
          ) : (
            <p className="rd-no-answer">
              这一条里没有直接回答它的原话。
              <Link className="lnk" to={askLibraryPath(answers.q)}>
                去全部收藏里问 →
              </Link>
            </p>
          )
        ) : null}
      </section>
    </article>
  );
}
