import { PageTitle } from './PageTitle';

export default function SampleIssuePage() {
  return <PageTitle title="示例纸刊" />;
}
