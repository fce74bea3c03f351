import { PageTitle } from './PageTitle';

export default function IssuePage() {
  return <PageTitle title="今日纸刊" />;
}
