import { describe, expect, test } from 'vitest';
import { ERROR_TEXTS, UNKNOWN_ERROR_TEXT, errorMessage } from '../../src/data/errors';

const CODES = `INVALID_DOUYIN_URL QUOTA_EXHAUSTED INSUFFICIENT_CREDITS DAILY_BUDGET_EXCEEDED FREE_LIMIT_REACHED TOO_MANY_REQUESTS
TOO_MANY_ATTEMPTS INVITE_FORMAT INVITE_INVALID INVITE_REVOKED REFERRAL_NEW_USER_ONLY REFERRAL_CODE_SINGLE_USE
REFERRAL_UNLOCK_AFTER_FIRST_READ REFERRAL_CODE_LIMIT REFERRAL_POOL_EXHAUSTED DEVICE_REBIND_LIMIT PAIR_CODE_FORMAT
PAIR_CODE_INVALID PAIR_CODE_EXPIRED PAIR_CODE_USED PAIR_ISSUER_REVOKED PAIR_CLIENT_TYPE_MISMATCH PAIR_PKCE_INVALID
PAIR_PKCE_MISMATCH QUOTE_EXCEEDED IDEMPOTENCY_KEY_CONFLICT FREE_SYNC_ALLOWANCE_EXHAUSTED AWEME_IDS_REQUIRED_FOR_DESKTOP
MAX_CREDITS_REQUIRED_FOR_DESKTOP IDEMPOTENCY_KEY_REQUIRED_FOR_DESKTOP EXTENSION_MEDIA_UPLOAD_DISABLED PRICE_CHANGED_RECONFIRM
LOCAL_MODE_NO_INVITE AUTH_REQUIRED CONTENT_NOT_FOUND INVALID_PUSH_CHANNEL WEBHOOK_HTTPS_REQUIRED WEBHOOK_HOST_NOT_ALLOWED
WEBHOOK_PRIVATE_IP_BLOCKED PUSH_TEST_FAILED CROSS_ORIGIN_FORBIDDEN NETWORK_ERROR SYSTEM_BUSY PIPELINE_BUSY VIDEO_TOO_LONG
UNSUPPORTED_VIDEO DRM_PROTECTED_MEDIA NO_PENDING_ITEMS INSUFFICIENT_TRANSCRIPT DOUYIN_META_UNAVAILABLE DOUYIN_LOCAL_META_FAILED
PIPELINE_EXTERNAL_FAILED STREAM_TIMEOUT REQUEST_ABORTED BETA_CAPACITY_REACHED DROP_CODE_FORMAT DROP_CODE_INVALID DROP_EXHAUSTED
DROP_CLOSED DROP_EXPIRED CLAIM_ALREADY_SIGNED_IN CLAIM_REPLAY_EXPIRED CLAIM_REQUEST_KEY_INVALID INVALID_EMAIL EMAIL_ALREADY_BOUND
EMAIL_NOT_REGISTERED EMAIL_BIND_TOKEN_INVALID EMAIL_BIND_TOKEN_USED EMAIL_BIND_TOKEN_EXPIRED EMAIL_BIND_REQUIRED PUSH_RATE_LIMITED
MAILER_NOT_CONFIGURED MAIL_NOT_CONFIGURED MAIL_DELIVERY_FAILED OTP_INVALID OTP_USED OTP_EXPIRED SAMPLE_UNAVAILABLE
NO_SAMPLE_AVAILABLE QR_WORKER_MISSING NO_SOURCE_SELECTED LIKES_FETCH_FAILED QR_TIMEOUT DOUYIN_RISK_VERIFY DOUYIN_QR_EXPIRED
DOUYIN_QR_BUSY COLLECTION_FETCH_FAILED WORKER_CRASHED DOUYIN_RESOLVE_FAILED COLLECTION_NOT_FOUND COLLECTION_OWNERSHIP_REQUIRED
NOTE_NOT_FOUND INVALID_NOTE DEVICE_NOT_FOUND CHANNEL_NOT_FOUND PENDING_CAPTURE_NOT_FOUND PAIR_CODE_FAILED PAIR_REDEEM_FAILED
CLAIM_FAILED REFERRAL_CREATE_FAILED INVALID_QUESTION INVALID_QUERY BODY_TOO_LARGE NOT_FOUND METHOD_NOT_ALLOWED FEEDBACK_EMPTY
FEEDBACK_TOO_LONG INVALID_FEEDBACK_KIND FEEDBACK_RATE_LIMITED REQUEST_FAILED`.split(/\s+/);

const GIVEN: Record<string, string> = {
  NETWORK_ERROR: '网络好像断开了，检查连接后再试一次。',
  REQUEST_FAILED: '服务暂时开了个小差，请稍后再试一次。',
  NOT_FOUND: '没有找到对应内容，可能已被移除。',
  REQUEST_ABORTED: '已取消当前整理请求。',
  STREAM_TIMEOUT: '这条视频耗时较长，后台可能仍在整理；已帮你刷新书架，请稍候片刻查看。',
  PIPELINE_EXTERNAL_FAILED: '这次整理未能完成，未消耗任何积分，请稍后再试一次。',
  INVALID_DOUYIN_URL: '这看起来不是抖音链接。在抖音里点「分享 → 复制链接」，再整段粘贴即可。',
  QUOTA_EXHAUSTED: '当前积分余额不足。公共池已有内容、纯口播转写与「只看原话」仍然永久 0 积分免费。',
  INSUFFICIENT_CREDITS: '当前积分余额不足。公共池已有内容、纯口播转写与「只看原话」仍然永久 0 积分免费。',
  DAILY_BUDGET_EXCEEDED: '今天全站整理配额已满，明天 0 点恢复；公共池已有内容不受影响。',
  FREE_LIMIT_REACHED: '今天的免费口播转写次数已用完，明天恢复。',
  SYSTEM_BUSY: '当前正在整理的视频较多，请等 20 秒后再试一次。',
  PIPELINE_BUSY: '你有一条视频正在整理中，完成后再提交下一条。',
  VIDEO_TOO_LONG: '这条视频超过 10 分钟，暂超出网页单条直读上限。',
  UNSUPPORTED_VIDEO: '这条内容暂不支持网页直读，已为你登记到待取材清单（未扣积分）。',
  DRM_PROTECTED_MEDIA: '该视频受平台版权加密保护（常见于付费短剧），暂不支持提取音视频，已全额退还积分。',
  INSUFFICIENT_TRANSCRIPT: '这条视频几乎没有有效口播（纯音乐或画面为主），已原路退回全部积分。',
  PRICE_CHANGED_RECONFIRM: '视频实际时长与预估不一致，已全额退还积分，请重新确认。',
  QUOTE_EXCEEDED: '本次所需积分超过确认上限，已取消启动且未扣分，请重新核对报价。',
  IDEMPOTENCY_KEY_CONFLICT: '本次确认编号与当前清单不一致，请刷新报价后重新确认。',
  FREE_SYNC_ALLOWANCE_EXHAUSTED: '免费额度已用完，已暂停并保留待确认状态，未扣任何积分。',
  AWEME_IDS_REQUIRED_FOR_DESKTOP: '请先核对需要精读的具体条目后再确认启动。',
  MAX_CREDITS_REQUIRED_FOR_DESKTOP: '请先确认本次积分上限后再启动精读。',
  IDEMPOTENCY_KEY_REQUIRED_FOR_DESKTOP: '本次确认缺少防重编号，请刷新后重试。',
  AUTH_REQUIRED: '当前未登录，请使用内测兑换码或 6 位互认码登录。',
  PAIR_CODE_FORMAT: '请输入完整的 6 位数字互认码。',
  PAIR_CODE_EXPIRED: '这个 6 位互认码已过 5 分钟有效期，请重新生成。',
  PAIR_CLIENT_TYPE_MISMATCH: '设备类型不匹配，请按目标设备重新生成互认码。',
  DEVICE_REBIND_LIMIT: '最近 30 天内恢复登录次数已达上限，请在已登录设备里生成 6 位互认码。',
  DROP_CODE_FORMAT: '请输入完整的群内测暗号（2–32 个字符）。',
  CLAIM_REPLAY_EXPIRED: '本次领码回显已过 10 分钟有效期，请用已保存的专属码登录。',
  EMAIL_ALREADY_BOUND: '这个邮箱已经绑定了其他晓笺账号，可直接切换到「邮箱登录」。',
  EMAIL_NOT_REGISTERED: '该邮箱尚未绑定晓笺账号，请先用群暗号或兑换码开启并确认邮箱。',
  EMAIL_BIND_TOKEN_EXPIRED: '邮箱确认链接已超过 24 小时有效期，请重新发起确认。',
  OTP_EXPIRED: '验证码已超过 5 分钟有效期，请重新发送。',
  WEBHOOK_HTTPS_REQUIRED: '推送地址必须以 https:// 开头，不支持明文 http。',
  WEBHOOK_PRIVATE_IP_BLOCKED: '出于安全保护，不支持推送到局域网或内网地址。',
  FEEDBACK_EMPTY: '请至少写两个字，说说遇到的问题或想法。',
  FEEDBACK_TOO_LONG: '反馈内容最多支持 1000 字，请精简后再提交。',
};

describe('errorMessage', () => {
  test('the table holds exactly the documented codes, in order', () => {
    expect(CODES).toHaveLength(110);
    expect(ERROR_TEXTS.map(([code]) => code)).toEqual(CODES);
  });

  test.each(Object.entries(GIVEN))('%s has its fixed text', (code, text) => {
    expect(errorMessage(code)).toBe(text);
  });

  test('only the three documented pairs share a text; every text is one Chinese sentence', () => {
    const byText = new Map<string, string[]>();
    for (const code of CODES) {
      const text = errorMessage(code);
      expect(text).not.toBe(UNKNOWN_ERROR_TEXT);
      expect(text).toMatch(/[\u4e00-\u9fff]/);
      expect(text).toMatch(/[。）]$/);
      byText.set(text, [...(byText.get(text) ?? []), code]);
    }
    const shared = [...byText.values()].filter((codes) => codes.length > 1).map((c) => c.sort().join('+')).sort();
    expect(shared).toEqual(
      [
        'INSUFFICIENT_CREDITS+QUOTA_EXHAUSTED',
        'NO_SAMPLE_AVAILABLE+SAMPLE_UNAVAILABLE',
        'COLLECTION_NOT_FOUND+CONTENT_NOT_FOUND',
      ].sort(),
    );
  });

  test.each(['SOMETHING_NEW', '', 'network_error'])('unknown code %j', (code) => {
    expect(errorMessage(code)).toBe('这次未能完成，请稍后再试一次。');
  });
});
