// The account page: desktop synchronisation, the daily bell, credits and their rules,
// invitations, export, devices and pairing, and the way to report a problem.
import { useCallback, useEffect, useRef, useState } from 'react';
import { ApiError, api, type DeviceRecord, type PairCodeReply, type ReferralSummary } from '../../data/api';
import { useAuth } from '../../data/auth';
import { isDesktop } from '../../data/bridge';
import { errorMessage } from '../../data/errors';
import { useToast } from '../../kit/Toast';
import { BellCard } from '../bell';
import { CaptureScope, useCaptureScope } from '../capture-scope';
import { type QrMode, cardBranch, SyncCard, useSnapshotFeed } from '../sync';
import { getRecoveryCode, setRecoveryCode } from '../welcome';
import { useLibrary } from '../../data/store/library';
import { accountTag, type PairKind } from './account';
import { CreditsCard, DevicesCard, ExportCard, PoolCard, ProblemsCard, ReferralCard, RulesCard } from './AccountCards';
import { BetaSheet, PairingSheet, QrSheet, RecoverySheet } from './MeSheets';
import './me.css';

export default function MePage() {
  const desktop = cardBranch(isDesktop()) === 'desktop';
  const { me, refresh, logout } = useAuth();
  const { notes, reload } = useLibrary();
  const { toast } = useToast();
  const feed = useSnapshotFeed(desktop);
  const scope = useCaptureScope(desktop);

  const [devices, setDevices] = useState<DeviceRecord[]>([]);
  const [referrals, setReferrals] = useState<ReferralSummary | null>(null);
  const [pairKind, setPairKind] = useState<PairKind>('web');
  const [pairCode, setPairCode] = useState<PairCodeReply | null>(null);
  const [pairOpen, setPairOpen] = useState(false);
  const [pairBusy, setPairBusy] = useState(false);
  const pairBusyRef = useRef(false);
  const [recoveryOpen, setRecoveryOpen] = useState(false);
  const [betaOpen, setBetaOpen] = useState(false);
  const [qrMode, setQrMode] = useState<QrMode | null>(null);
  const [recovery, setRecovery] = useState('');
  const alive = useRef(true);

  const userId = me?.user?.id;
  useEffect(() => {
    setRecovery(getRecoveryCode(userId));
  }, [userId]);

  const loadDevices = useCallback(async () => {
    try {
      const reply = await api.devices();
      if (alive.current) setDevices(Array.isArray(reply.devices) ? reply.devices : []);
    } catch {
      // the card stays as it was: an empty list shows this device alone
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void loadDevices();
    api
      .referrals()
      .then((reply) => {
        if (alive.current && reply.summary) setReferrals(reply.summary);
      })
      .catch(() => {});
    return () => {
      alive.current = false;
    };
  }, [loadDevices]);

  const issuePairCode = async (kind: PairKind) => {
    if (pairBusyRef.current) return;
    pairBusyRef.current = true;
    setPairBusy(true);
    setPairKind(kind);
    try {
      const reply = await api.pairCode(kind);
      if (!alive.current) return;
      setPairCode(reply);
      setPairOpen(true);
    } catch (err) {
      toast(err instanceof ApiError ? errorMessage(err.code) : '当前模式暂不支持生成互认码');
    } finally {
      pairBusyRef.current = false;
      if (alive.current) setPairBusy(false);
    }
  };

  const onQrSynced = (mode: QrMode) => {
    if (mode === 'chats') {
      void scope.rereadChats().then((n) => {
        setQrMode(null);
        toast(n !== 'unknown' && n > 0 ? `已更新会话清单，共 ${n} 个私聊与群聊，直接勾选即可` : '会话清单已更新，直接勾选即可');
      });
      return;
    }
    reload();
    void refresh();
    void scope.rereadChats();
  };

  return (
    <div className="me-page">
      <section className="page-head me-head">
        <h1 className="page-title">我的</h1>
        <p className="me-sub">
          {desktop ? '桌面同步、每日晓笺、积分权益与设备管理。' : '收藏同步、每日晓笺、积分权益与设备管理。'}
        </p>
        <span className="tag tag-seal me-tag">{accountTag(me)}</span>
      </section>

      <div className="me-grid">
        <SyncCard desktop={desktop} feed={feed} scope={scope.sources} onOpenQr={() => setQrMode('sync')}>
          <CaptureScope scope={scope} onRefreshChats={() => setQrMode('chats')} />
        </SyncCard>
        <BellCard desktop={desktop} feed={feed} />
        <CreditsCard me={me} />
        <PoolCard me={me} />
        {referrals ? <ReferralCard summary={referrals} onSummary={setReferrals} /> : null}
        <RulesCard me={me} />
        <ExportCard />
        <DevicesCard
          me={me}
          devices={devices}
          platform={feed.snapshot?.platform ?? null}
          desktop={desktop}
          recoveryKnown={recovery !== ''}
          pairBusy={pairBusy}
          onReload={loadDevices}
          onPair={() => void issuePairCode('web')}
          onRecovery={() => setRecoveryOpen(true)}
          onBeta={() => setBetaOpen(true)}
          onSignOut={() => {
            setRecoveryCode('');
            void logout();
          }}
        />
        <ProblemsCard />
      </div>

      <PairingSheet
        open={pairOpen}
        kind={pairKind}
        code={pairCode}
        busy={pairBusy}
        onIssue={(k) => void issuePairCode(k)}
        onClose={() => setPairOpen(false)}
      />
      <RecoverySheet open={recoveryOpen} code={recovery} onClose={() => setRecoveryOpen(false)} />
      <BetaSheet open={betaOpen} onClose={() => setBetaOpen(false)} />
      <QrSheet mode={qrMode} hasNotes={notes.length > 0} onClose={() => setQrMode(null)} onSynced={onQrSynced} />
    </div>
  );
}
