import { PageTitle } from './PageTitle';

export default function MePage() {
  return <PageTitle title="我的" />;
}
