// What the reader shows before there is a note to read: the note being fetched, an id that
// names no note, and a note that the cloud has not (or not yet) turned into a deep read.
import { Link } from 'react-router';
import { useFeedback } from '../../kit/feedback/Feedback';
import { Icon } from '../../kit/icons';
import type { ReaderDoc } from '../../data/fmt/reader';
import { canStart, isCopyProtected, startPrice, type PendingCard } from './deepread';

export function LoadingState() {
  return (
    <section className="rd-state" aria-busy="true">
      <p className="rd-loading">正在展开这篇收藏…</p>
    </section>
  );
}

// A note that is not there; or, given the failure's text, a cloud that stumbled (a 500, a
// time-out): then its own words and a retry, never "not found".
export function MissingState({ id, failed, onRetry }: { id: string; failed?: string | null; onRetry?: () => void }) {
  return (
    <section className="rd-state rd-missing" role={failed ? 'alert' : undefined}>
      <h1 className="page-title rd-missing-title">{failed ? '这篇收藏暂时没能展开' : '书架里没有找到这篇收藏'}</h1>
      <p>{failed || `编号「${id || '未知'}」可能已被移除或尚未同步到当前书架。`}</p>
      <p className="rd-missing-links">
        {failed ? (
          <button type="button" className="btn btn-ink" onClick={onRetry}>
            重试
          </button>
        ) : (
          <Link className="btn btn-ink" to="/shelf">
            回到书架
          </Link>
        )}
        <Link className="btn btn-line" to={failed ? '/shelf' : '/issue'}>
          {failed ? '回到书架' : '翻今日刊'}
        </Link>
      </p>
    </section>
  );
}

export interface PendingProps {
  card: PendingCard;
  doc: ReaderDoc;
  id: string;
  rules: Record<string, unknown> | null;
  source: string | null;
  starting: boolean;
  onStart: () => Promise<void>;
  refreshing: boolean;
  onRefresh: (silent: boolean) => Promise<void>;
}

export function PendingState({ card, doc, id, rules, source, starting, onStart: start, refreshing, onRefresh: refresh }: PendingProps) {
  const { openFeedback } = useFeedback();
  const startable = canStart(doc);
  const protectedDoc = isCopyProtected(doc);
  return (
    <section className={`rd-pending card rd-pending-${card.kind}`} aria-live="polite">
      <p className="kicker">{card.kicker}</p>
      <h2 className="rd-pending-title">{card.heading}</h2>
      <p className="rd-pending-text">{card.text}</p>
      <div className="rd-pending-actions">
        {startable ? (
          <button type="button" className="btn btn-seal" disabled={starting} onClick={() => void start()}>
            {starting ? '正在为你精读这篇…' : `消耗 ${startPrice(doc.durSec, rules)} 积分 · 立即精读这篇`}
          </button>
        ) : null}
        {!protectedDoc ? (
          <button
            type="button"
            className={startable ? 'btn btn-line' : 'btn btn-seal'}
            disabled={refreshing}
            onClick={() => void refresh(false)}
          >
            <Icon name="refresh" />
            {refreshing ? '正在核对状态…' : '立即刷新状态'}
          </button>
        ) : null}
        {source ? (
          <a className="btn btn-line" href={source} target="_blank" rel="noopener noreferrer">
            先看抖音原内容
          </a>
        ) : null}
        {card.kind === 'failed' ? (
          <button
            type="button"
            className="btn btn-ghost"
            onClick={() =>
              openFeedback({
                kind: 'bug',
                itemId: doc.awemeId ?? doc.id ?? id,
                ...(doc.pendingErrorCode ? { errorCode: doc.pendingErrorCode } : {}),
                hint: '说说这条收藏哪里处理异常（会自动附带该条目编号与报错原因）…',
              })
            }
          >
            反馈这篇的问题
          </button>
        ) : null}
        <Link className="btn btn-ghost" to="/shelf">
          返回书架
        </Link>
      </div>
    </section>
  );
}
